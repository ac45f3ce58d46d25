// The device fields that platform requests and statistics carry. On a PC only the network
// adapter's address is real; the mobile fields are empty or "0".
#pragma once

#include <map>
#include <string>
#include <vector>

// The keys: "p_info_" followed by the field's name.
extern const std::wstring p_info_imei;
extern const std::wstring p_info_mac;
extern const std::wstring p_info_newmac;
extern const std::wstring p_info_imsi;
extern const std::wstring p_info_ua;
extern const std::wstring p_info_brand;
extern const std::wstring p_info_model;
extern const std::wstring p_info_androidversion;
extern const std::wstring p_info_os;
extern const std::wstring p_info_simtype;
extern const std::wstring p_info_devicetype;
extern const std::wstring p_info_number;
extern const std::wstring p_info_udid;
extern const std::wstring p_info_screensize;
extern const std::wstring p_info_serial;
extern const std::wstring p_info_UserAdvId;
extern const std::wstring p_info_AndroidId;
extern const std::wstring p_info_ApkMD5;
extern const std::wstring p_info_ApkSignKey;
extern const std::wstring p_info_ISEmulator;
extern const std::wstring p_info_OAID;
extern const std::wstring p_info_AAID;
extern const std::wstring p_info_VAID;
extern const std::wstring p_info_ROOT;
extern const std::wstring p_info_DistinctId;

// Game's thread, inside the start-up: fills the map (24 entries; "UserAdvId" is never stored).
// A new map is built from the old one and swapped in, so readers on other threads are safe.
void collect_device_info();

// Any thread: the value under `key`; "0" when the map has no such key.
std::wstring getDeviceInfoValue(const std::wstring& key);

// Any thread: a copy of the whole map (empty until the start-up filled it).
std::map<std::wstring, std::wstring> device_info_snapshot();

// Any thread: the hardware address of every network adapter in the system's order, as
// lower-case hex bytes joined by ":" (empty text for an adapter without one).
std::vector<std::string> adapter_info();
