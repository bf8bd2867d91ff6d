#pragma once
// Fixed-layout state records. Each record lists its fields once, in byte
// order, in a member template
//
//   template <class Walk> constexpr void Serialize(Walk& walk) {
//     walk(a); walk(pc); walk.Pad(1);
//   }
//
// and that one list writes the record's bytes and reads them back. Numbers
// are little-endian; pad bytes are written as 0 and ignored on reading.
// Reading takes the bytes as they stand: the chip's SetState checks the
// values before it uses them.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kolvo {

namespace state_record {

template <class Field>
constexpr size_t FieldSize() {
  if constexpr (std::is_enum_v<Field>) {
    return sizeof(std::underlying_type_t<Field>);
  } else {
    static_assert(std::is_integral_v<Field>, "state record fields are integers, booleans or enumerations");
    return sizeof(Field);
  }
}

}  // namespace state_record

// Puts a record's fields into its bytes.
class StateWriter {
 public:
  explicit StateWriter(uint8_t* bytes) : at_(bytes) {}

  template <class Field>
  void operator()(const Field& field) {
    uint64_t value;
    if constexpr (std::is_enum_v<Field>) {
      value = static_cast<uint64_t>(static_cast<std::underlying_type_t<Field>>(field));
    } else {
      value = static_cast<uint64_t>(field);
    }
    for (size_t i = 0; i < state_record::FieldSize<Field>(); ++i) *at_++ = static_cast<uint8_t>(value >> (8 * i));
  }
  template <class Field, size_t N>
  void operator()(const Field (&fields)[N]) {
    for (const Field& field : fields) (*this)(field);
  }
  void Pad(size_t count) {
    for (size_t i = 0; i < count; ++i) *at_++ = 0;
  }
  const uint8_t* Position() const { return at_; }

 private:
  uint8_t* at_;
};

// Takes a record's fields from its bytes.
class StateReader {
 public:
  explicit StateReader(const uint8_t* bytes) : at_(bytes) {}

  template <class Field>
  void operator()(Field& field) {
    uint64_t value = 0;
    for (size_t i = 0; i < state_record::FieldSize<Field>(); ++i) value |= static_cast<uint64_t>(*at_++) << (8 * i);
    if constexpr (std::is_same_v<Field, bool>) {
      field = value != 0;
    } else if constexpr (std::is_enum_v<Field>) {
      field = static_cast<Field>(static_cast<std::underlying_type_t<Field>>(value));
    } else {
      field = static_cast<Field>(value);
    }
  }
  template <class Field, size_t N>
  void operator()(Field (&fields)[N]) {
    for (Field& field : fields) (*this)(field);
  }
  void Pad(size_t count) { at_ += count; }
  const uint8_t* Position() const { return at_; }

 private:
  const uint8_t* at_;
};

// Counts the bytes a record's walk covers, so that a field list that does
// not add up to the record's size fails to compile.
class StateSizer {
 public:
  template <class Field>
  constexpr void operator()(const Field&) {
    size += state_record::FieldSize<Field>();
  }
  template <class Field, size_t N>
  constexpr void operator()(const Field (&)[N]) {
    size += N * state_record::FieldSize<Field>();
  }
  constexpr void Pad(size_t count) { size += count; }
  size_t size = 0;
};

template <class Record>
constexpr size_t WalkedSize() {
  Record record{};
  StateSizer sizer;
  record.Serialize(sizer);
  return sizer.size;
}

// The record's Record::kSize bytes.
template <class Record>
void EncodeState(const Record& record, uint8_t* bytes) {
  static_assert(WalkedSize<Record>() == Record::kSize, "the field list does not match the record size");
  Record copy = record;  // Serialize walks a mutable record
  StateWriter writer(bytes);
  copy.Serialize(writer);
}

template <class Record>
Record DecodeState(const uint8_t* bytes) {
  static_assert(WalkedSize<Record>() == Record::kSize, "the field list does not match the record size");
  Record record{};
  StateReader reader(bytes);
  record.Serialize(reader);
  return record;
}

}  // namespace kolvo
