// Settings of the platform client: where trust comes from, the time-out, the publisher's fixed
// addresses and the keys shared with the platform. Defaults live in Venlark_Net_Settings.cpp
// only; the built-in keys and addresses are placeholders that a publisher replaces in sdk.cfg.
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

// A copy of the current settings; any thread.
Venlark_Net_Settings getNetSettings();
// Replaces the settings; the start-up (and tests) call it before requests run.
void setNetSettings(Venlark_Net_Settings settings);
// The settings as built in.
Venlark_Net_Settings defaultNetSettings();
// Game's thread, start-up, after sdk.cfg was read: takes the keys sdk.cfg gives ("CaFile",
// "EnvelopeDesKey", "EnvelopeMasterKey", "TestBillingUrl", "AgreementVersionUrl",
// "LenovoPayHost"). A key that is missing or empty keeps the value in force; an envelope key of
// the wrong length, or a LenovoPayHost that is not "https://" and a host, is logged at level 0
// and the value in force stays.
void loadNetSettings();
