// The engine's locale list and format settings.
#include <algorithm>

#include "engine/core/engine.h"
#include "platform/text.h"

namespace cairn {

const TLocaleCharMap& TDataLocale::GetCharMap() {
  if (!FCharMapBuilt) {
    // Only locale 0 is known on this platform: its characters sort in byte
    // order, so the map is the identity.
    for (int i = 0; i < 256; ++i) FCharMap[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    FCharMapBuilt = true;
  }
  return FCharMap;
}

void TDataEngine::BuildLocaleList() {
  // This platform offers no operating-system locales to the engine, so the
  // list holds only the built-in byte-order locale.
  FLocaleList.clear();
  FLocaleList.push_back(std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
}

bool TDataEngine::IsValidLocale(int32_t localeId) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                     [&](const auto& l) { return l->FID == localeId; }) ||
         localeId == 0;
}

bool TDataEngine::IsValidLocaleConstant(std::string_view text) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                     [&](const auto& l) { return SameText(l->FShortName, text); });
}

int32_t TDataEngine::ConvertLocaleConstantToID(std::string_view text) const {
  for (const auto& l : FLocaleList) {
    if (SameText(l->FShortName, text)) return l->FID;
  }
  return 0;
}

std::string TDataEngine::ConvertIDToLocaleConstant(int32_t id) const {
  for (const auto& l : FLocaleList) {
    if (l->FID == id) return l->FShortName;
  }
  return {};
}

const TLocaleCharMap& TDataEngine::GetLocaleCharMap(int32_t localeId) {
  for (const auto& l : FLocaleList) {
    if (l->FID == localeId) return l->GetCharMap();
  }
  if (FLocaleList.empty()) BuildLocaleList();
  return FLocaleList.front()->GetCharMap();
}

std::vector<std::pair<std::string, int32_t>> TDataEngine::GetLocaleNames() const {
  std::vector<std::pair<std::string, int32_t>> names;
  for (const auto& l : FLocaleList) names.emplace_back(l->FShortName, l->FID);
  return names;
}

void TDataEngine::GetDefaultLocaleSettings(int32_t /*localeId*/, TLocaleSettings& s) {
  // Every locale reads the settings of locale 0: no other locale has
  // operating-system settings here.
  s = TLocaleSettings{};
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

void TDataEngine::GetLocaleSettings(TLocaleSettings& settings) {
  TSectionGuard guard(FLocaleSection);
  settings = FLocaleSettings;
}

void TDataEngine::SetLocaleSettings(const TLocaleSettings& settings) {
  TSectionGuard guard(FLocaleSection);
  FLocaleSettings = settings;
}

}  // namespace cairn
