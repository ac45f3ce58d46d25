// Settings of the platform client: where trust comes from, the time-out, the publisher's fixed
// addresses and the keys shared with the platform. A typed view of the registry
// (core/Venlark_Settings.h), which holds their sdk.cfg keys, defaults and readers.
#pragma once

#include <string>

struct Venlark_Net_Settings {
    // PEM file of the certificate authorities to trust; empty: the system's bundle.
    std::wstring caFile;
    // Connect plus transfer, per exchange.
    int timeoutSeconds = 20;
    // libcurl's connection trace (never headers or bodies) through the logger.
    bool httpVerbose = false;
    // The publisher's test billing endpoint (used while LocalMode is set).
    std::wstring testBillingUrl;
    // The agreement-version endpoint.
    std::wstring agreementVersionUrl;
    // 8 bytes: the key under which the session key travels as "dk".
    std::string mBuiltinDesKey;
    // 16 bytes: the key under which each request's AES key travels.
    std::string envelopeMasterKey;
    // Scheme and host of the Lenovo game center's pay page ("https://host", no path).
    std::wstring lenovoPayHost;
    // Stored in InitInfo when a version 1 INIT reply has no "gameInfo".
    std::wstring defaultGameInfo;
};

// A copy of the values in force; any thread.
Venlark_Net_Settings getNetSettings();
// The settings as built in.
Venlark_Net_Settings defaultNetSettings();
