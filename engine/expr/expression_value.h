// The values held in expression nodes: reading a node's value by its own
// type, writing it, converting it into another node's type, and its
// canonical text.
//
// A node's value is FValue in record format (without the null indicator)
// and FIsNull. Strings and memos are text up to their first zero byte (a
// memo's FValue is its whole content); bytes and varbytes are FDataSize raw
// bytes. The readers look at the node's own FDataType, so a value is never
// read as a type it is not. The writers keep the node's type, grow FValue
// when it is too small (once; a buffer is never shrunk) and clear FIsNull.
// Dates are day numbers, times milliseconds of the day, timestamps double
// milliseconds, BCD a 34-byte decimal computed as a currency amount (a count
// of ten-thousandths).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace cairn {

// Room for products and quotients of currency amounts.
__extension__ typedef __int128 TInt128;

// Booleans, the integer types, dates and times.
int64_t IntegerOf(const TExpToken& token);
// Every numeric type (BCD as its amount / 10,000), and the integer-valued
// types above.
double FloatOf(const TExpToken& token);
// The currency amount of a BCD value, or of an integer value x 10,000;
// false when that does not fit 64 bits.
bool CurrencyOf(const TExpToken& token, int64_t& amount);
// A date at 00:00 or a timestamp, in milliseconds.
double TimestampOf(const TExpToken& token);
// The text of a string or memo value.
std::string_view TextOf(const TExpToken& token);
// The bytes of a bytes or varbytes value.
std::string_view BytesOf(const TExpToken& token);

void PutNull(TExpToken& token);
void PutBoolean(TExpToken& token, bool value);
// The value must fit the node's type (see FitsIntegerType).
void PutInteger(TExpToken& token, int64_t value);
// A float, or a timestamp.
void PutFloat(TExpToken& token, double value);
// A BCD value with the node's decimals, rounded half away from zero.
void PutCurrency(TExpToken& token, int64_t amount);
// A string or memo; the caller keeps the text within the node's size.
// The empty text is NULL.
void PutText(TExpToken& token, std::string_view text);
// Bytes or varbytes: cut or zero-padded to the node's size.
void PutBytes(TExpToken& token, std::string_view bytes);
// Copies the value of a node of the same type.
void CopyValue(const TExpToken& from, TExpToken& to);

// Whether an integer fits a value of the integer type (booleans, smallint,
// word, integer, largeint; dates within years 1 to 9999; times within a
// day).
bool FitsIntegerType(uint8_t dataType, int64_t value);
// The largest and smallest double that convert to a 64-bit integer without
// overflow are the bounds [-2^63, 2^63).
bool FitsLargeInt(double value);

// Rounds a currency amount half away from zero to `decimals` places (up to
// four); false when the rounded amount does not fit.
bool RoundCurrency(int64_t amount, uint8_t decimals, int64_t& rounded);

// Converts a value into the type, size and decimals of `to`, writing `to`'s
// value. A NULL stays NULL. Texts are cut to the target size on a character
// boundary; texts read into other types by the canonical text rules; floats
// to integers are cut toward zero. False when the value has no
// representation in the target type (out of range, not a valid text).
bool ConvertValue(const TExpToken& from, TExpToken& to);

// The canonical text of a value: dates "yyyy-mm-dd", times "hh:mm[:ss[.zzz]]",
// timestamps both, booleans "True" and "False", numbers with "." as the
// decimal point, BCD with its decimals; texts and bytes as they are.
void AppendValueText(const TExpToken& token, std::string& out);

}  // namespace cairn
