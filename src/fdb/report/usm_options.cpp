/*
 * Turns SNMPv3 settings from a credentials file, the options and the environment into records that
 * the switches of a run share. LoadCredentialsFile reads and checks the file, and ParseCredentials
 * sorts its members into plain text fields, judging neither names nor lengths. AttachCredentials
 * then builds a chain of sources for a switch, and MergeCredentials picks each field from it and
 * does the judging, so a bad protocol name in a profile shows only once a switch uses that
 * profile. The table kProfileKeys ties a field to its names in the sources and drives parsing, the
 * environment and merging alike. Profiles, options and environment must be filled before
 * AttachCredentials runs and stay unchanged until it returns.
 */
#include "fdb/report/usm_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/open_file.h"

namespace zanrip::fdb {

namespace {

// Folds only A to Z, so the result does not depend on the locale: "sha-256" matches "SHA-256", but
// "SHA256" does not, since the sizes differ.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

template <typename Value, std::size_t N>
std::optional<Value> FindName(const std::pair<std::string_view, Value> (&names)[N], std::string_view name) {
  for (const auto& [text, value] : names) {
    if (SameName(text, name)) return value;
  }
  return std::nullopt;
}

// MergeCredentials spells these names out again in its error text, as it does those of the two
// tables below; a name added here belongs there too.
constexpr std::pair<std::string_view, usm::SecurityLevel> kLevels[] = {
    {"noAuthNoPriv", usm::SecurityLevel::NoAuthNoPriv},
    {"authNoPriv", usm::SecurityLevel::AuthNoPriv},
    {"authPriv", usm::SecurityLevel::AuthPriv},
};
constexpr std::pair<std::string_view, usm::AuthProtocol> kAuths[] = {
    {"MD5", usm::AuthProtocol::Md5},         {"SHA", usm::AuthProtocol::Sha1},
    {"SHA-224", usm::AuthProtocol::Sha224},  {"SHA-256", usm::AuthProtocol::Sha256},
    {"SHA-384", usm::AuthProtocol::Sha384},  {"SHA-512", usm::AuthProtocol::Sha512},
};
constexpr std::pair<std::string_view, usm::PrivProtocol> kPrivs[] = {
    {"DES", usm::PrivProtocol::Des},
    {"AES", usm::PrivProtocol::Aes128},
    {"AES-192", usm::PrivProtocol::Aes192},
    {"AES-256", usm::PrivProtocol::Aes256},
    {"AES-192-C", usm::PrivProtocol::Aes192Reeder},
    {"AES-256-C", usm::PrivProtocol::Aes256Reeder},
};

// RFC 3414 §11.2: shorter passphrases give keys too easy to guess.
constexpr std::size_t kMinPassphrase = 8;

// Field is a pointer to member, so one loop over the table can read or set whichever field of a
// UsmFields a key stands for.
struct ProfileKey {
  std::string_view Name;
  std::optional<std::string> UsmFields::*Field;
  std::string_view Option;
  std::string_view Environment;  // empty: none
};
// The order is fixed: MergeCredentials picks its keys by index, 0 for user to 6 for context. A row
// inserted in the middle would silently shift the fields after it.
constexpr ProfileKey kProfileKeys[] = {
    {"user", &UsmFields::User, "-u", ""},
    {"level", &UsmFields::Level, "-l", ""},
    {"auth", &UsmFields::Auth, "-a", ""},
    {"auth_passphrase", &UsmFields::AuthPassphrase, "-A", "ZANRIP_AUTH_PASSPHRASE"},
    {"priv", &UsmFields::Priv, "-x", ""},
    {"priv_passphrase", &UsmFields::PrivPassphrase, "-X", "ZANRIP_PRIV_PASSPHRASE"},
    {"context", &UsmFields::Context, "-n", ""},
};

// The first source that sets the field, and how errors name it there.
struct Chosen {
  // Points into the source's own UsmFields, not to a copy, so the source must outlive the Chosen.
  // Null means that no source sets the field.
  const std::string* Value = nullptr;
  std::string From;
};

// A field that is set but empty still counts as set: a profile with "user": "" hides -u, and
// MergeCredentials then reports a missing user name.
Chosen Choose(const std::vector<UsmSource>& sources, const ProfileKey& key) {
  for (const UsmSource& source : sources) {
    if (source.Fields == nullptr || !(source.Fields->*key.Field)) continue;
    // The optional is known to hold a value here; taking the address of its content avoids one
    // more copy of a passphrase in memory.
    Chosen chosen{&*(source.Fields->*key.Field), {}};
    switch (source.What) {
      case UsmSource::Kind::Profile:
        chosen.From = "profile " + source.Profile + ": \"" + std::string(key.Name) + "\"";
        break;
      case UsmSource::Kind::Options: chosen.From = std::string(key.Option); break;
      case UsmSource::Kind::Environment: chosen.From = std::string(key.Environment); break;
    }
    return chosen;
  }
  return {};
}

}  // namespace

std::optional<usm::SecurityLevel> SecurityLevelFromName(std::string_view name) { return FindName(kLevels, name); }
std::optional<usm::AuthProtocol> AuthProtocolFromName(std::string_view name) { return FindName(kAuths, name); }
std::optional<usm::PrivProtocol> PrivProtocolFromName(std::string_view name) { return FindName(kPrivs, name); }

void WipePassphrases(UsmFields& fields) {
  for (std::optional<std::string>* passphrase : {&fields.AuthPassphrase, &fields.PrivPassphrase}) {
    if (!*passphrase) continue;
    // The bytes are overwritten first because reset alone would give the memory back with the
    // passphrase still in it.
    usm::WipeMemory((*passphrase)->data(), (*passphrase)->size());
    passphrase->reset();
  }
}

// Fills only the fields whose row in kProfileKeys names a variable; the others stay unset, so
// Choose passes over them.
UsmFields EnvironmentFields() {
  UsmFields fields;
  for (const ProfileKey& key : kProfileKeys) {
    if (key.Environment.empty()) continue;
    // getenv needs a terminated C string, which a string_view does not promise, hence the
    // temporary std::string.
    const char* value = std::getenv(std::string(key.Environment).c_str());
    // A variable set to nothing is treated as unset, so the error is that a passphrase is needed,
    // not that it is too short.
    if (value != nullptr && *value != '\0') fields.*key.Field = value;
  }
  return fields;
}

// Checks run in a fixed order (user, level, protocol names, then passphrases) and the first
// failure sets the error. The record copies what it takes, so the sources are needed only during
// the call.
std::shared_ptr<const UsmCredentials> MergeCredentials(const std::vector<UsmSource>& sources,
                                                       std::shared_ptr<usm::TKeyCache> keys, std::string& error) {
  const Chosen user = Choose(sources, kProfileKeys[0]);
  const Chosen level = Choose(sources, kProfileKeys[1]);
  const Chosen auth = Choose(sources, kProfileKeys[2]);
  const Chosen authPass = Choose(sources, kProfileKeys[3]);
  const Chosen priv = Choose(sources, kProfileKeys[4]);
  const Chosen privPass = Choose(sources, kProfileKeys[5]);
  const Chosen context = Choose(sources, kProfileKeys[6]);

  auto record = std::make_shared<UsmCredentials>();
  if (user.Value == nullptr || user.Value->empty()) {
    error = "SNMPv3 needs a user name (-u, or \"user\" in a profile)";
    return nullptr;
  }
  record->User = *user.Value;
  if (level.Value != nullptr) {
    const auto parsed = SecurityLevelFromName(*level.Value);
    if (!parsed) {
      error = level.From + ": level \"" + *level.Value + "\" is not noAuthNoPriv, authNoPriv or authPriv";
      return nullptr;
    }
    record->Level = *parsed;
  } else {
    // The privacy passphrase is asked first because it implies the higher level. With -X alone the
    // level becomes authPriv, and the merge then fails below for want of an authentication
    // passphrase; with -A alone it becomes authNoPriv and succeeds.
    record->Level = privPass.Value != nullptr   ? usm::SecurityLevel::AuthPriv
                    : authPass.Value != nullptr ? usm::SecurityLevel::AuthNoPriv
                                                : usm::SecurityLevel::NoAuthNoPriv;
  }
  // Checks one passphrase the level needs and copies it into the record. The length is counted in
  // bytes: 7 fails, 8 passes. The message uses chosen.From, so it names the source without showing
  // the value.
  const auto passphrase = [&](const Chosen& chosen, std::string_view what, std::string_view where,
                              usm::SecretBytes& into) {
    if (chosen.Value == nullptr) {
      error = std::string(what) + " needs " + std::string(where);
      return false;
    }
    if (chosen.Value->size() < kMinPassphrase) {
      error = chosen.From + ": the passphrase is shorter than 8 characters";
      return false;
    }
    into = usm::SecretBytes(*chosen.Value);
    return true;
  };
  // A name is checked whatever the level, as the options' are: a profile's
  // typo shows before the level that needs it is set.
  std::optional<usm::AuthProtocol> authName;
  // The assignment inside the condition keeps the parsed protocol for later. An absent name skips
  // the parse and leaves authName empty, which is no error: the default is taken below.
  if (auth.Value != nullptr && !(authName = AuthProtocolFromName(*auth.Value))) {
    error = auth.From + ": authentication protocol \"" + *auth.Value +
            "\" is not MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512";
    return nullptr;
  }
  std::optional<usm::PrivProtocol> privName;
  if (priv.Value != nullptr && !(privName = PrivProtocolFromName(*priv.Value))) {
    error = priv.From + ": privacy protocol \"" + *priv.Value +
            "\" is not DES, AES, AES-192, AES-256, AES-192-C or AES-256-C";
    return nullptr;
  }
  // At noAuthNoPriv both blocks are skipped, so passphrases that are present, even short ones, are
  // neither checked nor copied into the record.
  if (record->Level != usm::SecurityLevel::NoAuthNoPriv) {
    record->Auth = authName.value_or(usm::AuthProtocol::Sha1);
    if (!passphrase(authPass, record->Level == usm::SecurityLevel::AuthPriv ? "authPriv" : "authNoPriv",
                    "an authentication passphrase (-A, ZANRIP_AUTH_PASSPHRASE or \"auth_passphrase\" in a profile)",
                    record->AuthPassphrase))
      return nullptr;
  }
  if (record->Level == usm::SecurityLevel::AuthPriv) {
    record->Priv = privName.value_or(usm::PrivProtocol::Aes128);
    if (!passphrase(privPass, "authPriv",
                    "a privacy passphrase (-X, ZANRIP_PRIV_PASSPHRASE or \"priv_passphrase\" in a profile)",
                    record->PrivPassphrase))
      return nullptr;
  }
  if (context.Value != nullptr) record->Context = *context.Value;
  record->Keys = std::move(keys);
  return record;
}

namespace {

// The parsed document holds a copy of each passphrase: wiped before the
// document frees it.
void WipeTexts(nlohmann::json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    usm::WipeMemory(text.data(), text.size());
    return;
  }
  // A number or boolean iterates as itself: only containers are walked into.
  if (!value.is_structured()) return;
  for (nlohmann::json& item : value) WipeTexts(item);
}

// The destructor's body runs before Value is destroyed, so the texts are still there to overwrite,
// and this holds on each return path of ParseCredentials, the error ones included.
struct WipedDocument {
  nlohmann::json Value;
  ~WipedDocument() { WipeTexts(Value); }
};

}  // namespace

// Profiles are added one by one, so after a false return the map may hold those read before the
// failing one; callers should use it only on true.
bool ParseCredentials(std::string_view text, UsmProfiles& profiles, std::string& error) {
  profiles.clear();
  WipedDocument wiped;
  nlohmann::json& document = wiped.Value;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& failure) {
    // The library's own message quotes the text it read: a passphrase, maybe.
    const std::size_t at = std::min<std::size_t>(failure.byte == 0 ? 0 : failure.byte - 1, text.size());
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    error = "not valid JSON (line " + std::to_string(line) + ")";
    return false;
  }
  // The order of the tests matters: on a document that can be changed, operator[] throws for a
  // value such as an array and would insert a missing member, so both cases are ruled out first.
  if (!document.is_object() || !document.contains("profiles") || !document["profiles"].is_object()) {
    error = "no \"profiles\" object at the top level";
    return false;
  }
  for (const auto& [name, profile] : document["profiles"].items()) {
    if (!profile.is_object()) {
      error = "profile " + name + ": not an object";
      return false;
    }
    UsmFields fields;
    for (const auto& [key, value] : profile.items()) {
      const auto known = std::find_if(std::begin(kProfileKeys), std::end(kProfileKeys),
                                      [&key](const ProfileKey& k) { return k.Name == key; });
      if (known == std::end(kProfileKeys)) {
        error = "profile " + name + ": unknown member \"" + key + "\"";
        return false;
      }
      if (!value.is_string()) {
        error = "profile " + name + ": \"" + key + "\" is not a text";
        return false;
      }
      fields.*(known->Field) = value.get<std::string>();
    }
    profiles.emplace(name, std::move(fields));
  }
  return true;
}

bool LoadCredentialsFile(const std::string& path, UsmProfiles& profiles, std::string& error) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) {
    // errno is read at once, before another library call can change it.
    error = path + ": " + std::strerror(errno);
    return false;
  }
#ifndef _WIN32
  // Checked on the file opened, so that it cannot change in between.
  struct stat info {};
  // 077 covers the group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves 0 and
  // passes.
  if (::fstat(::fileno(file), &info) == 0 && (info.st_mode & 077) != 0) {
    std::fclose(file);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = path + ": permissions " + mode + " are too open: a credentials file must not be accessible by group or "
            "others (chmod 600 " + path + ")";
    return false;
  }
#endif
  // Unbuffered, so that the passphrases pass only through buffer and text,
  // both wiped.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::string text;
  char buffer[1 << 14];
  std::size_t n = 0;
  // fread returns 0 both at the end and on an error; ferror tells them apart after the loop.
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (text.size() + n > text.capacity()) {
      // Grown by hand: a reallocation would free the old bytes unwiped.
      std::string grown;
      // Reserving twice the need keeps the copies few. With full reads of 16384 bytes, the first
      // reserves 32768, the second fits exactly, and the third makes room for 98304.
      grown.reserve(2 * (text.size() + n));
      grown = text;
      usm::WipeMemory(text.data(), text.size());
      text.swap(grown);
    }
    // The block above has made sure of the capacity, so this append does not reallocate and leaves
    // no unwiped copy behind.
    text.append(buffer, n);
  }
  // Both the error flag and errno are taken before fclose, which ends the use of file and may
  // change errno.
  const bool readFailed = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  usm::WipeMemory(buffer, sizeof buffer);
  if (readFailed) {
    error = path + ": " + std::strerror(code);
    return false;
  }
  const bool ok = ParseCredentials(text, profiles, error);
  // The profiles hold their own copies of the values, so the text can be wiped whether parsing
  // succeeded or not.
  usm::WipeMemory(text.data(), text.size());
  if (!ok) error = path + ": " + error;
  return ok;
}

}  // namespace zanrip::fdb

namespace zanrip::fdb {

// Switches are handled in order and changed as it goes: after a false return the earlier SNMPv3
// ones already have their record and an emptied Community. Switches of other versions are left
// alone.
bool AttachCredentials(std::vector<SwitchSpec>& switches, const UsmRunSources& sources,
                       const std::shared_ptr<usm::TKeyCache>& keys, std::string& error) {
  std::map<std::string, std::shared_ptr<const UsmCredentials>> made;  // by profile name; "" none
  for (SwitchSpec& switchSpec : switches) {
    if (switchSpec.Version != SnmpVersion::V3) continue;
    // The profile name has to be copied out before the next line clears Community.
    std::string profile = !switchSpec.Community.empty() ? switchSpec.Community : sources.Profile.value_or("");
    switchSpec.Community.clear();
    // A new entry starts as null and is filled below. Each failure in between leaves the function,
    // so a later switch of the same profile never finds a null record. Three switches naming
    // "core" lead to one merge.
    auto [at, isNew] = made.try_emplace(profile);
    if (isNew) {
      std::vector<UsmSource> chain;
      if (!profile.empty()) {
        if (sources.Profiles == nullptr) {
          error = switchSpec.Text + ": profile " + profile + " needs a credentials file (--credentials FILE)";
          return false;
        }
        const auto found = sources.Profiles->find(profile);
        if (found == sources.Profiles->end()) {
          error = switchSpec.Text + ": profile " + profile + " is not in " + sources.CredentialsFile;
          return false;
        }
        chain.push_back({UsmSource::Kind::Profile, &found->second, profile});
      }
      // The order of the pushes is the precedence, since Choose stops at the first source that
      // sets a field: a user in the profile beats -u, and -A beats ZANRIP_AUTH_PASSPHRASE.
      chain.push_back({UsmSource::Kind::Options, &sources.Options, {}});
      chain.push_back({UsmSource::Kind::Environment, &sources.Environment, {}});
      std::string why;
      at->second = MergeCredentials(chain, keys, why);
      if (!at->second) {
        error = switchSpec.Text + ": " + why;
        return false;
      }
    }
    switchSpec.Usm = at->second;
  }
  return true;
}

}  // namespace zanrip::fdb
