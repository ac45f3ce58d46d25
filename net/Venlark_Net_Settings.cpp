#include "net/Venlark_Net_Settings.h"

#include "core/Venlark_Settings.h"

namespace {

template <typename Read>
Venlark_Net_Settings net_settings(Read read) {
    namespace s = venlark::settings;
    Venlark_Net_Settings settings;
    settings.caFile = read(s::CaFile);
    settings.timeoutSeconds = read(s::TimeoutSeconds);
    settings.httpVerbose = read(s::HttpVerbose);
    settings.testBillingUrl = read(s::TestBillingUrl);
    settings.agreementVersionUrl = read(s::AgreementVersionUrl);
    settings.mBuiltinDesKey = read(s::EnvelopeDesKey);
    settings.envelopeMasterKey = read(s::EnvelopeMasterKey);
    settings.lenovoPayHost = read(s::LenovoPayHost);
    settings.defaultGameInfo = read(s::DefaultGameInfo);
    return settings;
}

}  // namespace

Venlark_Net_Settings getNetSettings() {
    return net_settings([](auto setting) { return setting.get(); });
}

Venlark_Net_Settings defaultNetSettings() {
    return net_settings([](auto setting) { return setting.fallback(); });
}
