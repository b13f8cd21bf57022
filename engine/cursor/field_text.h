// Field values as the texts of delimited files: what an export writes for a
// value and what an import reads back into one.
//
// Pictures. A date picture gives year, month and day by runs of y, m and d
// (either case): "yyyy" (three or more) the year in four digits, "yy" (one
// or two) its last two; "mm" and "dd" (two or more) padded to two digits,
// "m" and "d" unpadded. A time picture gives hour, minute, second and
// millisecond by runs of h, n or m, s and z: two or more letters pad to two
// digits (milliseconds to three), one letter does not; "ampm" (any case)
// turns on the 12-hour clock and stands for "AM" or "PM". Every other
// character of a picture is written as it stands.
//
// Reading. A date is split at the first character of its picture that is
// not one of y, m, d or a blank; the parts are taken in the order in which
// the picture first names year, month and day, and a year of one or two
// digits goes into the platform's two-digit-year window. A time is split
// at its picture's separator and at "."; the parts are hour, minute, second
// and millisecond in the picture's order, from the first two on (later ones
// are 0). Under a picture with "ampm" a value holding "AM" or "PM" (any
// case) is read on a 12-hour clock: the hour is 1 to 12, 12 AM is 0 and a
// PM hour below 12 gains 12; a value without either is read on the 24-hour
// clock. A timestamp is a date, one blank, a time; both parts are required.
//
// Values by type: strings as their text (an import refuses text longer than
// the field's bytes); dates, times and timestamps by the pictures; floats
// and decimals as decimal text with the decimal separator (a decimal with
// its field's scale); booleans "True" and "False" (read in any case);
// integers in decimal, refused beyond the range of their type; bytes and
// varbytes as two upper-case hexadecimal digits per byte (read in any case,
// shorter values padded with zero bytes); blobs as nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/data_file_fields.h"

namespace cairn {

// The options of a delimited file.
struct TTextFormat {
  char Delimiter = ',';
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
};

std::string FormatDate(int32_t dayNumber, std::string_view picture);
bool ReadDate(std::string_view text, std::string_view picture, int32_t& dayNumber);
std::string FormatTime(int32_t milliseconds, std::string_view picture);
bool ReadTime(std::string_view text, std::string_view picture, int32_t& milliseconds);

// The text of a field value (DataSize bytes); false when the value has no
// text (a date or timestamp outside the calendar, a damaged decimal).
bool FieldValueToText(const TFieldDefinition& field, const uint8_t* value,
                      const TTextFormat& format, std::string& text);
// Reads a non-empty text into DataSize bytes; false when the text is no
// value of the field or does not fit it.
bool TextToFieldValue(const TFieldDefinition& field, std::string_view text,
                      const TTextFormat& format, uint8_t* value);

}  // namespace cairn
