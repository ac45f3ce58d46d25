// The API table handed to the game.
#pragma once

#include <map>
#include <string>

#include "include/venlark_sdk.h"

extern VenlarkSDKApiTable mApiTable;

// Game's thread (Venlark_Init): header {30, 5000}.
void write_api_table_header();

// SetSpecialAttributes' map: the pair when the key is not empty and the value is given, then
// the members of `json` when it is an object of text members (they win); other JSON is ignored.
std::map<std::wstring, std::wstring> special_attributes_of(const VenlarkChar* key,
                                                           const VenlarkChar* value,
                                                           const VenlarkChar* json);
