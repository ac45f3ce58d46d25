// The API table handed to the game.
#pragma once

#include "include/venlark_sdk.h"

extern VenlarkSDKApiTable mApiTable;

// Game's thread (Venlark_Init): header {30, 5000}.
void write_api_table_header();
