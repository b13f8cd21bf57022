// The engine's locales: each locale with its collation map, and the
// process-wide date, time, number and currency format settings. The engine
// keeps the list and the settings (TDataEngine, engine_locales.cpp).
//
// This platform offers the engine no operating-system locales: the list
// holds the built-in locale 0, "ANSI Standard", whose characters sort in
// byte order, and every locale reads the format settings of locale 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cairn {

// The collation map of a locale: position i holds the character that sorts
// i-th (positions 0 to 31 are fixed).
using TLocaleCharMap = std::array<uint8_t, 256>;

class TDataLocale {
 public:
  TDataLocale(int32_t id, std::string name, std::string shortName)
      : FID(id), FName(std::move(name)), FShortName(std::move(shortName)) {}

  int32_t FID;
  std::string FName;
  std::string FShortName;  // the "locale constant" of SQL and table properties

  // Built on first use; building it twice gives the same map.
  const TLocaleCharMap& GetCharMap();

 private:
  TLocaleCharMap FCharMap{};
  bool FCharMapBuilt = false;
};

// Process-wide date, time, number and currency format settings.
struct TLocaleSettings {
  std::string CurrencyString;
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  uint8_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
};

}  // namespace cairn
