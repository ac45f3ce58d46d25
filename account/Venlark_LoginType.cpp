// mLoginType is defined once, beside the request parameter maps that the charge body reads.
#include "account/Venlark_LoginType.h"
