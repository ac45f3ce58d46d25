#include "core/LocaleRes.h"

#include <tinyxml2.h>

#include <exception>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"

GuardedText mLocaleName;

namespace {

// Keys are matched as exact text: "01" is found, "1" is not and falls back to "en_GB" in
// setLanguage.
const std::map<std::wstring, std::wstring> mLocaleIdMap = {
    {L"01", L"zh_cn"}, {L"03", L"ja_jp"}, {L"04", L"vi_vn"}, {L"05", L"ko_kr"}, {L"08", L"zh_hk"},
    {L"09", L"th_th"}, {L"10", L"ru_ru"}, {L"11", L"en_gb"}, {L"15", L"en_gb"},
};

// Keys are lower case, so load expects a lowered name. The "default" entry must stay, since load
// uses it without a check: "ja_jp" has no entry here and reads from "values".
const std::map<std::wstring, std::wstring> mLocaleFolders = {
    {L"default", L"values"},      {L"de_de", L"values-de-rDE"}, {L"en_gb", L"values-en"},
    {L"fr_fr", L"values-fr-rFR"}, {L"ru_ru", L"values-ru-rRU"}, {L"pt_br", L"values-pt-rBR"},
    {L"zh_cn", L"values-zh-rCN"}, {L"es_es", L"values-es-rES"}, {L"zh_hk", L"values-zh-rHK"},
    {L"zh_tw", L"values-zh-rHK"},
};

// Guards mLocaleStrings and mLoadedLocale; never held while a file is read or a line logged.
std::mutex mLocaleMutex;
std::map<std::wstring, std::wstring> mLocaleStrings;
// Only the latest language is remembered, so loading zh_cn, ru_ru and zh_cn again reads three
// files.
std::wstring mLoadedLocale;

// The checked language, as the runtime's locale object would hold it.
class LocaleTag {
  public:
    explicit LocaleTag(const std::wstring& name) : name_(name) {
        if (!LocaleRes::isValidLocaleName(name)) throw std::runtime_error("bad locale name");
    }
    const std::wstring& name() const { return name_; }

  private:
    std::wstring name_;
};

// Takes the first child that is not a comment, and only if it is text. `<string><!-- x
// -->Hi</string>` gives "Hi", `<string><b>Hi</b></string>` gives empty text, and anything after
// the first text node is ignored.
std::wstring element_text(const tinyxml2::XMLElement& element) {
    const tinyxml2::XMLNode* child = element.FirstChild();
    while (child != nullptr && child->ToComment() != nullptr) child = child->NextSibling();
    if (child == nullptr || child->ToText() == nullptr) return {};
    const char* value = child->Value();
    return value == nullptr ? std::wstring() : DataHelper::Utf8ToWide(value);
}

}  // namespace

bool LocaleRes::isValidLocaleName(const std::wstring& name) {
    if (name.empty() || name.size() > 84) return false;
    // Plain range tests keep the result independent of the C locale; an accented letter is
    // rejected.
    auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
    if (!letter(name[0])) return false;
    for (wchar_t c : name) {
        if (!letter(c) && !(c >= L'0' && c <= L'9') && c != L'_' && c != L'-') return false;
    }
    return true;
}

void LocaleRes::setLanguage(const wchar_t* language) {
    std::wstring chosen;
    if (language == nullptr) {
        auto it = mLocaleIdMap.find(current_init_config().localeId);
        chosen = it != mLocaleIdMap.end() ? it->second : L"en_GB";
    } else {
        chosen = language;
    }
    // Lowering comes before the check and the lookup, so "zh_CN" and "zh_cn" are the same language
    // to load.
    const std::wstring name = DataHelper::ToLower(chosen);
    const std::string ansiName = DataHelper::WideToAnsi(name);
    if (TraceOn()) Log(kLogNormal, L"trace", L"SetLanguage locale_name={0}", name);
    const std::optional<std::string> failure = failure_of([&] {
        // Must come first: its constructor throws on a bad name, which skips both the store and
        // the load below.
        LocaleTag locale(name);
        mLocaleName.set(name);
        if (TraceOn()) Log(kLogNormal, L"trace", L"SetLanguage new locale_name={0}", locale.name());
        load(name, mResourcePath);
    });
    if (failure) {
        LogA(kLogError, "info", "SetLanguage exception,locale_name={0},e={1}", ansiName, *failure);
    }
}

void LocaleRes::load(const std::wstring& language, const std::wstring& resourceFolder) {
    {
        // Set before the file is read, so a language whose file failed is not tried again.
        std::lock_guard<std::mutex> lock(mLocaleMutex);
        if (language == mLoadedLocale) return;
        mLoadedLocale = language;
    }
    auto folder = mLocaleFolders.find(language);
    if (folder == mLocaleFolders.end()) folder = mLocaleFolders.find(L"default");
    std::wstring path =
        resourceFolder + L"/resources/" + folder->second + L"/venlark_us_ui_values.xml";

    tinyxml2::XMLDocument document;
    tinyxml2::XMLError result = document.LoadFile(DataHelper::WideToAnsi(path).c_str());
    if (result != tinyxml2::XML_SUCCESS) {
        LogA(kLogError, "info", "load xml file failed.ret={0}",
             tinyxml2::XMLDocument::ErrorIDToName(result));
        return;
    }
    // Collected apart from the table, so a conversion that throws leaves the loaded texts
    // untouched.
    std::vector<std::pair<std::wstring, std::wstring>> texts;
    if (const tinyxml2::XMLElement* root = document.RootElement()) {
        for (const tinyxml2::XMLElement* element = root->FirstChildElement("string");
             element != nullptr; element = element->NextSiblingElement("string")) {
            const char* name = element->Attribute("name");
            if (name == nullptr) continue;
            texts.emplace_back(DataHelper::Utf8ToWide(name), element_text(*element));
        }
    }
    LogA(kLogNormal, "info", "load LocaleRes file.ret={0}", "XML_SUCCESS");
    std::lock_guard<std::mutex> lock(mLocaleMutex);
    // Entries are overwritten one by one: the last of two equal names in the file wins, and a text
    // the new file lacks keeps its earlier language's wording.
    for (auto& [name, text] : texts) mLocaleStrings[name] = std::move(text);
}

std::wstring LocaleRes::getErrorCodeText(const std::wstring& code,
                                         const std::wstring& defaultText) {
    std::lock_guard<std::mutex> lock(mLocaleMutex);
    auto it = mLocaleStrings.find(L"venlark_us_ui_string_errorcode_" + code);
    return it == mLocaleStrings.end() ? defaultText : it->second;
}

void venlark_testing::reset_locale_res() {
    std::lock_guard<std::mutex> lock(mLocaleMutex);
    mLocaleStrings.clear();
    mLoadedLocale.clear();
    mLocaleName.set(L"");
}
