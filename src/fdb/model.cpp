/*
 * Translates outcomes to their texts and back through one shared table, so both directions agree;
 * a miss gives an empty view or nullopt.
 */
#include "fdb/model.h"

namespace zanrip::fdb {

namespace {
// The size must match the rows: a spare slot would hold Complete with an empty text, and
// OutcomeFromName("") would then return Complete.
constexpr std::array<std::pair<Outcome, std::string_view>, 8> kOutcomeNames{{
    {Outcome::Complete, "complete"},
    {Outcome::Timeout, "timeout"},
    {Outcome::Unreachable, "unreachable"},
    {Outcome::HostNotFound, "host-not-found"},
    {Outcome::NotAdvancing, "not-advancing"},
    {Outcome::AgentError, "agent-error"},
    {Outcome::TooManyEntries, "too-many-entries"},
    {Outcome::AuthFailed, "auth-failed"},
}};
}  // namespace

std::string_view OutcomeName(Outcome outcome) {
  for (const auto& [value, name] : kOutcomeNames) {
    if (value == outcome) return name;
  }
  return {};
}

std::optional<Outcome> OutcomeFromName(std::string_view name) {
  for (const auto& [value, text] : kOutcomeNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

}  // namespace zanrip::fdb
