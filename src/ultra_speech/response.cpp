/*
 * Turns one reply line into a Response, or into inference_failed whatever the reason. The members
 * are first read independently, each into a result that is empty when its form is wrong; a single
 * test then accepts or refuses them together, so a half-read reply never gets out.
 */
#include "ultra_speech/response.hpp"

#include <nlohmann/json.hpp>

#include "base/json_reader.hpp"

namespace corvane::ultra_speech {
namespace {

// A member that may be absent or null (none), or hold a value of the expected kind. Nothing
// when it holds another kind.
template <class T, class Read>
std::optional<std::optional<T>> optional_member(const json::Value& object, std::string_view key,
                                                Read read) {
  auto it = object.find(key);
  // The outer optional tells whether the form is acceptable, the inner one whether there is a
  // value: an absent or null "text" gives a filled outer with an empty inner, while "text": 5
  // gives an empty outer.
  if (it == object.end() || it->is_null()) return std::optional<T>();
  auto value = read(*it);
  if (!value) return std::nullopt;
  return std::optional<T>(std::move(*value));
}

std::optional<std::string> read_string(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<double> read_number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

}  // namespace

ReplyMessage parse_response(std::string_view line) {
  const auto failed = unexpected(ErrorCode::inference_failed);
  auto parsed = json::parse_strict(line);
  if (!parsed || !parsed->is_object()) return failed;
  const json::Value& object = *parsed;

  auto id = json::get_uint64(object, "id");
  auto ok = json::get_bool(object, "ok");
  auto text = optional_member<std::string>(object, "text", read_string);
  auto language = optional_member<std::string>(object, "language", read_string);
  auto elapsed = optional_member<double>(object, "elapsedMs", read_number);
  auto revision = optional_member<std::string>(object, "modelRevision", read_string);
  // Only the form is judged here: "ok": false and "text": null both pass, and it is left to the
  // caller to act on them.
  if (!id || !ok || !text || !language || !elapsed || !revision) return failed;
  return Response{*id, *ok, std::move(*text), std::move(*language), *elapsed, std::move(*revision)};
}

}  // namespace corvane::ultra_speech
