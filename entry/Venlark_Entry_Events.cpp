#include "entry/Venlark_Entry.h"

// Events reach statistics once event recording is wired; until then they are dropped.
void Venlark_Entry::Venlark_SendGameInfoLog(const std::wstring&, const std::wstring&,
                                            const std::map<std::wstring, std::wstring>&) {}
