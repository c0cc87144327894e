/*
 * Turns the JSON text of an update manifest into an UpdateInfo, or into an error message at the
 * first thing it cannot accept. parse_update_manifest goes from the whole document to the version,
 * the optional texts and then the one platform entry asked for; other entries are not looked at.
 * The signature is decoded here but not compared with a package. is_newer is the separate question
 * of whether an offered version is ahead of the current one.
 */
#include "framework/core/update_manifest.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "framework/core/digest.h"
#include "framework/core/json_limits.h"
#include "framework/core/url.h"

namespace vorpin {

namespace {

using Json = nlohmann::ordered_json;

// Absent is fine; present but of another type is not.
Result<std::string> optional_string(const Json& object, const char* name) {
  auto it = object.find(name);
  // A null value counts as absent; both give an empty string.
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(std::string("The update manifest's \"") + name + "\" is not a string.");
  return it->get<std::string>();
}

}  // namespace

Result<UpdateInfo> parse_update_manifest(std::string_view json, std::string_view target) {
  // Depth is measured on the raw text, before a document is built from it.
  if (!json_depth_within(json)) return fail("The update manifest is nested too deeply to read.");
  Json doc = parse_outside_json(json);
  if (doc.is_discarded() || !doc.is_object()) return fail("The update manifest is not a JSON object.");

  UpdateInfo info;
  auto version = doc.find("version");
  // The type test must come before get, which throws on a value of another type.
  if (version == doc.end() || !version->is_string()) return fail("The update manifest has no version.");
  info.version = version->get<std::string>();
  auto parsed = parse_version(info.version);
  if (!parsed) return fail("The update manifest's version \"" + info.version + "\" is not a valid version.");
  info.parsed_version = std::move(*parsed);

  auto notes = optional_string(doc, "notes");
  if (!notes) return fail(notes.error());
  info.notes = std::move(*notes);
  // Only shown to the user, so its exact form is not checked: a date written
  // slightly off must not hold back an update.
  auto pub_date = optional_string(doc, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  info.pub_date = std::move(*pub_date);

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("The update manifest lists no platforms.");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return fail("The update manifest has no package for " + std::string(target) + ".");

  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return fail("The update manifest has no signature for the package.");
  auto signature_text = base64_decode(signature->get<std::string>());
  if (!signature_text) return fail("The update manifest's package signature is not valid base64.");
  info.signature = std::move(*signature_text);

  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return fail("The update manifest has no package address.");
  auto parsed_url = parse_url(url->get<std::string>());
  // A user name or password rules the address out even when the scheme is accepted.
  if (!parsed_url || (parsed_url->scheme != "https" && parsed_url->scheme != "http") ||
      parsed_url->has_credentials())
    return fail("The update manifest's package address is not a web address.");
  // Stores the serialised form, not the manifest's own text: a written ":443" on an https address
  // is gone here.
  info.url = parsed_url->href();
  return info;
}

bool is_newer(const Version& current, std::string_view offered) {
  auto version = parse_version(offered);
  // Strictly greater, so a version is not newer than itself.
  return version && compare(*version, current) > 0;
}

}  // namespace vorpin
