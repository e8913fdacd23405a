/*
 * Parses JSON text into a Value tree and reads single members from an object. parse_strict has the
 * nlohmann parser report what it reads to StrictSax, which hangs each value under the innermost
 * open container and stops the parse when it refuses something. The get_ functions answer nothing
 * alike for a missing member, a wrong type or a value that is not an object.
 */
#include "base/json_reader.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::json {
namespace {

// Builds a Value like nlohmann's DOM parser, but refuses duplicate member names.
class StrictSax {
 public:
  explicit StrictSax(Value& root) : root_(root) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(Value::number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(Value::number_unsigned_t v) { return put(Value(v)); }
  bool number_float(Value::number_float_t v, const std::string&) { return put(Value(v)); }
  bool string(Value::string_t& v) { return put(Value(std::move(v))); }
  bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }
  // The empty object enters the tree first and is then filled through its address: {"a":{"b":1}}
  // stores an empty map under a, pushes it, and puts 1 under b inside it.
  bool start_object(std::size_t) {
    Value* slot = place(Value::object());
    if (!slot) return false;
    stack_.push_back(slot);
    return true;
  }
  bool key(Value::string_t& k) {
    if (stack_.back()->contains(k)) return fail("duplicate member \"" + k + "\"");
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Value* slot = place(Value::array());
    if (!slot) return false;
    stack_.push_back(slot);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    (void)position;
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  bool put(Value v) { return place(std::move(v)) != nullptr; }
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // The member is created here, before a nested object's names overwrite pending_key_.
    Value& slot = parent[pending_key_];
    slot = std::move(v);
    return &slot;
  }

  Value& root_;
  // The containers still open, outermost first. The addresses stay valid because a parent gets no
  // further element, which could move its children, until the open child is popped.
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

expected<Value, std::string> parse_strict(std::string_view text) {
  // The underlying lexer takes a NUL byte for the end of the input, which would accept "{}\0x";
  // a raw NUL is never part of JSON text.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return unexpected("invalid JSON: a NUL byte at offset " + std::to_string(nul));
  }
  Value root;
  StrictSax sax(root);
  // With strict set, anything but whitespace after the first value, such as a second object, is an
  // error.
  bool ok = Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                             /*strict=*/true);
  if (!ok) return unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  return root;
}

namespace {
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> get_string(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> get_bool(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::int64_t> get_int64(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v) return std::nullopt;
  // is_number_integer covers unsigned numbers too, so they are excluded here and range-checked
  // below: 9223372036854775807 is read, 9223372036854775808 gives nothing.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> get_uint64(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v) return std::nullopt;
  // A number written with a minus sign is stored as signed, so -1 gives nothing here instead of
  // wrapping to a large value.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  return std::nullopt;
}

}  // namespace corvane::json
