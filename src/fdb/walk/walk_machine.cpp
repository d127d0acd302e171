#include "fdb/walk/walk_machine.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "fdb/walk/fdb_oids.h"
#include "fdb/walk/walk_arp.h"
#include "fdb/walk/walk_columns.h"
#include "fdb/walk/walk_entries.h"
#include "fdb/walk/walk_exchange.h"
#include "fdb/walk/walk_neighbours.h"
#include "fdb/walk/walk_tables.h"
#include "fdb/walk/walk_usm.h"
#include "snmp/ber.h"
#include "snmp/pdu_codec.h"
#include "snmp/snmp_rec.h"  // the version and error-status numbers

namespace zanrip::fdb {

namespace {

// The columns a walk reads, each with the table its details name and the
// reader its rows go to.
enum class Column : std::uint8_t {
  VtpVlanState,
  BasePortIfIndex,
  IfName,
  IfDescr,
  VlanFdbId,
  QFdbPort,
  QFdbStatus,
  Dot1dFdbPort,
  Dot1dFdbStatus,
  NetToPhysicalAddress,
  NetToPhysicalType,
  NetToMediaAddress,
  NetToMediaType,
  NeighbourBase,  // NeighbourBase + n: the neighbour tables' column n (walk_neighbours.h); the last
};

constexpr Column NeighbourOf(NeighbourColumn column) {
  return static_cast<Column>(static_cast<std::uint8_t>(Column::NeighbourBase) + static_cast<std::uint8_t>(column));
}

constexpr bool IsNeighbour(Column column) { return column >= Column::NeighbourBase; }

constexpr NeighbourColumn NeighbourColumnOf(Column column) {
  return static_cast<NeighbourColumn>(static_cast<std::uint8_t>(column) - static_cast<std::uint8_t>(Column::NeighbourBase));
}

struct ColumnName {
  std::string_view Table;
  std::string_view Oid;
};

constexpr ColumnName NameOf(Column column) {
  switch (column) {
    case Column::VtpVlanState: return {"vtpVlanState", oids::kVtpVlanState};
    case Column::BasePortIfIndex: return {"dot1dBasePortIfIndex", oids::kBasePortIfIndex};
    case Column::IfName: return {"ifName", oids::kIfName};
    case Column::IfDescr: return {"ifDescr", oids::kIfDescr};
    case Column::VlanFdbId: return {"dot1qVlanFdbId", oids::kVlanFdbId};
    case Column::QFdbPort: return {"dot1qTpFdbTable", oids::kQFdbPort};
    case Column::QFdbStatus: return {"dot1qTpFdbTable", oids::kQFdbStatus};
    case Column::Dot1dFdbPort: return {"dot1dTpFdbTable", oids::kDot1dFdbPort};
    case Column::Dot1dFdbStatus: return {"dot1dTpFdbTable", oids::kDot1dFdbStatus};
    case Column::NetToPhysicalAddress: return {"ipNetToPhysicalTable", oids::kNetToPhysicalAddress};
    case Column::NetToPhysicalType: return {"ipNetToPhysicalTable", oids::kNetToPhysicalType};
    case Column::NetToMediaAddress: return {"ipNetToMediaTable", oids::kNetToMediaAddress};
    case Column::NetToMediaType: return {"ipNetToMediaTable", oids::kNetToMediaType};
    case Column::NeighbourBase: break;
  }
  if (IsNeighbour(column)) {
    const NeighbourColumnName name = NameOf(NeighbourColumnOf(column));
    return {name.Table, name.Oid};
  }
  return {};
}

// What a group of columns needs from the groups before it to be read.
enum class Needs : std::uint8_t {
  VlanCommunities,     // asked for with the options
  OperationalVlans,    // vtpVlanState listed some
  NoOperationalVlans,  // it listed none, or was not read
  NoQBridgeEntry,      // no operational VLANs, and the Q-BRIDGE table gave no entry
  Neighbours,          // asked for with the options
  NoLagRows,           // neighbours asked for, and the LAG MIB named no aggregate
  ArpOnly,             // the device is read for its ARP/neighbour tables alone
  Arp,                 // its ARP/neighbour tables are read
};

enum class Group : std::uint8_t {
  VtpVlanState,
  VlanNames,
  VlanBridge,
  SmallTables,
  Neighbours,
  QBridgeFdb,
  BridgeFdb,
  ArpNames,
  NetToPhysical,
  NetToMedia,
};

struct GroupRow {
  Group Id;
  Needs Need;
  // Read once per operational VLAN, with COMMUNITY@VLAN, its tables named
  // TABLE@VLAN.
  bool PerVlan;
  std::span<const Column> Columns;
  // GetBulk repetitions at most (0: the options'): scalars need two, the
  // second one past them.
  std::int32_t Repetitions = 0;
};

constexpr Column kVtpColumns[] = {Column::VtpVlanState};
constexpr Column kNameColumns[] = {Column::IfName, Column::IfDescr};
constexpr Column kVlanBridgeColumns[] = {Column::Dot1dFdbPort, Column::Dot1dFdbStatus, Column::BasePortIfIndex};
// The port map first: every bridge has one, so a switch that does not
// answer is reported on a table it surely has.
constexpr Column kSmallColumns[] = {Column::BasePortIfIndex, Column::IfName, Column::IfDescr, Column::VlanFdbId};
constexpr Column kQFdbColumns[] = {Column::QFdbPort, Column::QFdbStatus};
constexpr Column kDot1dFdbColumns[] = {Column::Dot1dFdbPort, Column::Dot1dFdbStatus};
// The neighbour tables, four columns at most to a request like the small
// tables, so that the longest community still fits.
constexpr Column kLocalSystemColumns[] = {
    NeighbourOf(NeighbourColumn::LocChassisIdSubtype), NeighbourOf(NeighbourColumn::LocChassisId),
    NeighbourOf(NeighbourColumn::LocSysName), NeighbourOf(NeighbourColumn::BridgeAddress)};
constexpr Column kLocalPortColumns[] = {NeighbourOf(NeighbourColumn::LocPortIdSubtype),
                                        NeighbourOf(NeighbourColumn::LocPortId),
                                        NeighbourOf(NeighbourColumn::LocPortDesc)};
constexpr Column kRemoteColumns[] = {
    NeighbourOf(NeighbourColumn::RemChassisIdSubtype), NeighbourOf(NeighbourColumn::RemChassisId),
    NeighbourOf(NeighbourColumn::RemPortIdSubtype), NeighbourOf(NeighbourColumn::RemPortId)};
constexpr Column kRemoteMoreColumns[] = {
    NeighbourOf(NeighbourColumn::RemPortDesc), NeighbourOf(NeighbourColumn::RemSysName),
    NeighbourOf(NeighbourColumn::RemSysCapEnabled), NeighbourOf(NeighbourColumn::LagAttachedAggId)};
constexpr Column kCdpColumns[] = {
    NeighbourOf(NeighbourColumn::CdpDeviceId), NeighbourOf(NeighbourColumn::CdpDevicePort),
    NeighbourOf(NeighbourColumn::CdpPlatform), NeighbourOf(NeighbourColumn::CdpCapabilities)};
constexpr Column kStackColumns[] = {NeighbourOf(NeighbourColumn::IfStackStatus), NeighbourOf(NeighbourColumn::IfType)};
constexpr Column kNetToPhysicalColumns[] = {Column::NetToPhysicalAddress, Column::NetToPhysicalType};
constexpr Column kNetToMediaColumns[] = {Column::NetToMediaAddress, Column::NetToMediaType};

// The tables a walk reads, in order; a group whose need does not hold is
// passed over. A group that ends in a fault ends the walk, except one
// VLAN's bridge.
constexpr GroupRow kPlan[] = {
    {Group::VtpVlanState, Needs::VlanCommunities, false, kVtpColumns},
    {Group::VlanNames, Needs::OperationalVlans, false, kNameColumns},
    {Group::VlanBridge, Needs::OperationalVlans, true, kVlanBridgeColumns},
    {Group::SmallTables, Needs::NoOperationalVlans, false, kSmallColumns},
    {Group::Neighbours, Needs::Neighbours, false, kLocalSystemColumns, 2},
    {Group::Neighbours, Needs::Neighbours, false, kLocalPortColumns},
    {Group::Neighbours, Needs::Neighbours, false, kRemoteColumns},
    {Group::Neighbours, Needs::Neighbours, false, kRemoteMoreColumns},
    {Group::Neighbours, Needs::Neighbours, false, kCdpColumns},
    {Group::Neighbours, Needs::NoLagRows, false, kStackColumns},
    {Group::QBridgeFdb, Needs::NoOperationalVlans, false, kQFdbColumns},
    {Group::BridgeFdb, Needs::NoQBridgeEntry, false, kDot1dFdbColumns},
    // A router that is no switch: its interface names, then the neighbours.
    {Group::ArpNames, Needs::ArpOnly, false, kNameColumns},
    {Group::NetToPhysical, Needs::Arp, false, kNetToPhysicalColumns},
    {Group::NetToMedia, Needs::Arp, false, kNetToMediaColumns},
};
constexpr std::size_t kPlanSize = std::size(kPlan);

// ", 3 datagrams dropped (another request-id)"; empty when none were.
std::string DroppedText(const DroppedDatagrams& dropped) {
  const std::int64_t total = dropped.Total();
  if (total == 0) return {};
  std::string why;
  const std::pair<std::int64_t, std::string_view> reasons[] = {{dropped.OtherSender, "another sender"},
                                                               {dropped.OtherRequestId, "another request-id"},
                                                               {dropped.OtherPdu, "another PDU"},
                                                               {dropped.Undecodable, "undecodable"}};
  for (const auto& [count, reason] : reasons) {
    if (count == 0) continue;
    if (!why.empty()) why += ", ";
    why += reason;
  }
  return ", " + std::to_string(total) + (total == 1 ? " datagram dropped (" : " datagrams dropped (") + why + ")";
}

constexpr std::string_view kReadWithGetNext = "GetBulk unanswered: read with GetNext";
const std::string kNoReply = "no reply at all: wrong community, or no SNMP agent at this address";

class SwitchWalk final : public WalkMachine {
 public:
  SwitchWalk(const SwitchSpec& switchSpec, const WalkOptions& options, WalkTime now)
      : options_(options), exchange_(options),
        version_(switchSpec.Version == SnmpVersion::V1 ? kSnmpVersion1 : kSnmpVersion2c), started_(now), last_(now),
        text_(options.MaxTextBytes), forwarding_(options.MaxEntries), ports_(options.MaxEntries),
        names_(options.MaxEntries), vlanMap_(options.MaxEntries), vtp_(options.MaxEntries),
        neighbours_(options.MaxEntries), addresses_(options.MaxEntries) {
    result_.Switch = switchSpec;
    if (switchSpec.Version != SnmpVersion::V3) {
      Advance(0);
      return;
    }
    if (!switchSpec.Usm) {
      Finish(WalkEnd{Outcome::AuthFailed, std::string(usmtext::kNoUser)});
      return;
    }
    // SNMPv3 sends v2c's PDUs, once the engine is known.
    usm_.emplace(switchSpec.Usm);
    exchange_.UseUsm(&*usm_);
    phase_ = Phase::Discovering;
    Send([](std::int32_t id) { return usm::DiscoveryPdu(id); }, options_.Retries);
  }

  std::optional<std::string> PollTransmit(WalkTime now) override {
    if (phase_ == Phase::Done) return std::nullopt;
    last_ = now;
    return exchange_.PollTransmit(now);
  }

  std::optional<WalkTime> PollTimeout() const override {
    if (phase_ == Phase::Done) return std::nullopt;
    return exchange_.PollTimeout();
  }

  void HandleDatagram(std::string_view datagram, bool fromSwitch, WalkTime now) override {
    if (phase_ == Phase::Done) return;
    last_ = now;
    const WalkExchange::Status status = exchange_.HandleDatagram(datagram, fromSwitch, now);
    if (status == WalkExchange::Status::Report) return HandleReport(exchange_.LastReport());
    if (status != WalkExchange::Status::Reply) return;
    if (phase_ == Phase::Discovering)
      return Finish(WalkEnd{Outcome::AgentError, std::string(usmtext::kDiscovery) + ": " + usmtext::kNoEngineId});
    // A fresh agent (boots 0, up less than the time window) takes the
    // synchronisation request as it is; its reply carried the time.
    if (phase_ == Phase::Syncing) return EngineKnown(UsmReply{});
    if (usm_ && usm_->Credentials().Level == usm::SecurityLevel::AuthPriv) encryptedAnswered_ = true;
    if (usm_ && exchange_.Reply().ErrorStatus == kErrorAuthorization)
      return EndAuthFailed(std::string(usmtext::kAuthorizationError));
    if (phase_ == Phase::Probing) return EndProbe("the switch answers SNMPv1 only: use -v 1");
    if (phase_ == Phase::TryingGetNext) {
      phase_ = Phase::Walking;
      getNext_ = true;
    }
    if (std::optional<WalkEnd> end = columns_->TakeReply(exchange_.Reply(), sink_)) return GroupEnded(*end);
    Ask();
  }

  void HandleUnreachable(WalkTime now) override {
    if (phase_ == Phase::Done) return;
    last_ = now;
    if (exchange_.HandleUnreachable() != WalkExchange::Status::Unreachable) return;
    if (phase_ == Phase::Discovering || phase_ == Phase::Syncing)
      return Finish(WalkEnd{Outcome::Unreachable, std::string(StageName()) + ": port unreachable"});
    if (phase_ == Phase::Probing) return EndProbe(kNoReply);
    if (phase_ == Phase::TryingGetNext) return GetNextUnanswered();
    GroupEnded(columns_->Fail(Outcome::Unreachable, "port unreachable"));
  }

  void HandleTimeout(WalkTime now) override {
    if (phase_ == Phase::Done) return;
    last_ = now;
    switch (exchange_.HandleTimeout(now)) {
      case WalkExchange::Status::Timeout:
        break;
      case WalkExchange::Status::Retry:
        // A switch that answered before and falls silent in the middle of a
        // walk may be choking on the size of its replies.
        if (phase_ == Phase::Walking && exchange_.Answered() && columns_->HalveRepetitions())
          exchange_.Restate(Encoded(exchange_.Id()));
        return;
      default:
        return;
    }
    if (phase_ == Phase::Discovering || phase_ == Phase::Syncing)
      return Finish(WalkEnd{Outcome::Timeout, std::string(StageName()) + ": " + NoReplyText()});
    if (phase_ == Phase::Probing) return EndProbe(kNoReply);
    if (phase_ == Phase::TryingGetNext) return GetNextUnanswered();
    const WalkEnd end = columns_->Fail(Outcome::Timeout, TimeoutDetail());
    // Encrypted requests that go unanswered point at the privacy key, not at
    // a switch that ignores GetBulk.
    const bool privacySilent = usm_ && usm_->Credentials().Level == usm::SecurityLevel::AuthPriv && !encryptedAnswered_;
    if (version_ == kSnmpVersion2c && !exchange_.Answered() && !privacySilent &&
        exchange_.Requests() - walkFrom_ == exchange_.Attempts()) {
      // Every attempt of the walk's first GetBulk went unanswered: some
      // agents answer GetNext only. One GetNext of the same columns tells.
      unansweredBulk_ = end;
      phase_ = Phase::TryingGetNext;
      columns_->UseGetNext();
      columns_->NextRequest();
      return Send([&](std::int32_t id) { return Encoded(id); }, 0);
    }
    GroupEnded(end);
  }

  void HandleOpenFailed(std::string detail) override {
    if (phase_ == Phase::Done) return;
    SwitchResult fresh;
    fresh.Switch = std::move(result_.Switch);
    result_ = std::move(fresh);
    result_.Result = Outcome::HostNotFound;
    result_.Detail = std::move(detail);
    phase_ = Phase::Done;
  }

  void HandleCancel() override {
    switch (phase_) {
      case Phase::Discovering:
      case Phase::Syncing:
        return Finish(WalkEnd{Outcome::Timeout, "cancelled", true});
      case Phase::Walking:
      case Phase::TryingGetNext:
        phase_ = Phase::Walking;
        return GroupEnded(WalkEnd{Outcome::Timeout, "cancelled", true});
      case Phase::Probing:
        result_.Detail = "cancelled";
        result_.Cancelled = true;
        phase_ = Phase::Done;
        return;
      case Phase::Done:
        return;
    }
  }

  bool Done() const override { return phase_ == Phase::Done; }

  WalkProgress Progress() const override {
    return WalkProgress{exchange_.Requests(), static_cast<std::int64_t>(entries_.size())};
  }

  SwitchResult TakeResult() override {
    result_.Entries = entries_.Expand();
    return TakeRest();
  }

  SwitchResult TakeLeanResult(WalkEntries& entries) override {
    entries = std::move(entries_);
    entries_ = WalkEntries();
    return TakeRest();
  }

 private:
  SwitchResult TakeRest() {
    result_.Requests = exchange_.Requests();
    result_.Seconds = std::chrono::duration<double>(last_ - started_).count();
    return std::move(result_);
  }

  // TryingGetNext: the first GetBulk went unanswered and one GetNext is out.
  // Discovering and Syncing: SNMPv3's engine ID, then its boots and time,
  // before the first table.
  enum class Phase { Discovering, Syncing, Walking, TryingGetNext, Probing, Done };

  std::string_view StageName() const {
    return phase_ == Phase::Discovering ? usmtext::kDiscovery : usmtext::kTimeSync;
  }

  // "no reply after 2 attempts", then what the wait dropped.
  std::string NoReplyText() const {
    const std::int64_t attempts = exchange_.Attempts();
    return "no reply after " + std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts") +
           DroppedText(exchange_.Dropped());
  }

  // A Report for the request out: the engine learned, the time learned
  // again, or the user refused.
  void HandleReport(const UsmReply& report) {
    using usm::UsmStatsCounter;
    if (phase_ == Phase::Discovering && report.Counter == UsmStatsCounter::UnknownEngineIds &&
        !report.EngineId.empty())
      return EngineKnown(report);
    if (report.Counter == UsmStatsCounter::NotInTimeWindows && report.Authenticated) {
      if (phase_ == Phase::Syncing) return EngineKnown(report);
      // The agent restarted, or its clock jumped: its report carried the
      // boots and time now in use, and the request goes once more.
      if (phase_ != Phase::Discovering && !resent_) {
        resent_ = true;
        return exchange_.Resend();
      }
    }
    EndAuthFailed(usmtext::ReportDetail(report.Counter, report.ReportOid));
  }

  // Discovery or synchronisation answered: on to the next stage.
  void EngineKnown(const UsmReply& reply) {
    if (phase_ == Phase::Discovering) {
      if (!reply.EngineId.empty()) usm_->LearnEngine(reply.EngineId);
      if (usm_->CurrentStage() == UsmSession::Stage::Sync) {
        phase_ = Phase::Syncing;
        return Send([](std::int32_t id) { return usm::DiscoveryPdu(id); }, options_.Retries);
      }
    }
    usm_->SetReady();
    phase_ = Phase::Walking;
    walkFrom_ = exchange_.Requests();
    Advance(0);
  }

  // The user, its keys or its level refused: the switch ends, the VLANs not
  // read whole among its failed ones.
  void EndAuthFailed(std::string detail) {
    const bool inTables = phase_ == Phase::Walking || phase_ == Phase::TryingGetNext;
    if (inTables && kPlan[planAt_].Id == Group::QBridgeFdb) qbridgeTo_ = entries_.size();
    if (inTables && kPlan[planAt_].Id == Group::VlanBridge && !vlans_.empty()) {
      MapPorts(entries_, mapFrom_, ports_, names_, assumed_, text_);
      Unread(vlanAt_);
    }
    Finish(WalkEnd{Outcome::AuthFailed, std::move(detail)});
  }

  // The GetNext after an unanswered GetBulk went unanswered too: the walk
  // ends on the GetBulk's timeout.
  void GetNextUnanswered() {
    phase_ = Phase::Walking;
    GroupEnded(unansweredBulk_);
  }

  // The groups a walk of the neighbour tables alone passes over.
  static bool ReadsForwarding(Group group) {
    return group == Group::VtpVlanState || group == Group::VlanBridge || group == Group::QBridgeFdb ||
           group == Group::BridgeFdb;
  }

  bool Holds(Needs needs) const {
    // The neighbours' walk reads no ARP table, whatever a hosts file says of
    // the device: it reads a router's neighbours like a switch's.
    const ArpMode arp = options_.NeighboursOnly ? ArpMode::Off : result_.Switch.Arp;
    // An arp-only device reads no forwarding table and nothing for one.
    if (arp == ArpMode::Only && needs != Needs::ArpOnly && needs != Needs::Arp) return false;
    switch (needs) {
      case Needs::ArpOnly: return arp == ArpMode::Only;
      case Needs::Arp: return arp != ArpMode::Off;
      case Needs::VlanCommunities: return options_.VlanCommunities;
      case Needs::OperationalVlans: return !vtp_.Operational().empty();
      case Needs::NoOperationalVlans: return vtp_.Operational().empty();
      case Needs::NoQBridgeEntry: return vtp_.Operational().empty() && entries_.empty();
      case Needs::Neighbours: return options_.Neighbours || options_.NeighboursOnly;
      case Needs::NoLagRows: return (options_.Neighbours || options_.NeighboursOnly) && !neighbours_.HasLagRows();
    }
    return false;
  }

  // The first group from `from` on whose need holds; the walk is over
  // without one.
  void Advance(std::size_t from) {
    for (std::size_t at = from; at < kPlanSize; ++at) {
      if (!Holds(kPlan[at].Need)) continue;
      if (options_.NeighboursOnly && ReadsForwarding(kPlan[at].Id)) continue;
      planAt_ = at;
      if (kPlan[at].PerVlan) {
        vlans_.assign(vtp_.Operational().begin(), vtp_.Operational().end());
        vlanAt_ = 0;
      }
      return StartGroup();
    }
    Finish(WalkEnd{});
  }

  void StartGroup() {
    const GroupRow& row = kPlan[planAt_];
    std::string suffix;
    std::string community = result_.Switch.Community;
    if (row.PerVlan) {
      suffix = std::to_string(vlans_[vlanAt_]);
      community += "@" + suffix;
    }
    const std::size_t entries = entries_.size();
    switch (row.Id) {
      case Group::VlanNames:
        result_.PerVlanBridges = true;
        break;
      case Group::VlanBridge:
        ports_.Clear();
        mapFrom_ = entries;
        forwarding_.Start(false, suffix);
        tableFrom_ = entries;
        break;
      case Group::QBridgeFdb:
        qbridgeFrom_ = entries;
        forwarding_.Start(true, "");
        tableFrom_ = entries;
        break;
      case Group::BridgeFdb:
        forwarding_.Start(false, "");
        tableFrom_ = entries;
        break;
      case Group::ArpNames:
      case Group::NetToPhysical:
      case Group::NetToMedia:
        tableFrom_ = entries;  // a timeout there names no forwarding entries
        break;
      case Group::VtpVlanState:
      case Group::SmallTables:
      case Group::Neighbours:
        break;
    }
    std::vector<WalkColumn> columns;
    for (Column column : row.Columns) {
      const ColumnName name = NameOf(column);
      std::string table(name.Table);
      if (row.PerVlan) table += "@" + suffix;
      columns.push_back({std::move(table), std::string(name.Oid)});
    }
    WalkOptions groupOptions = options_;
    if (row.Repetitions > 0) groupOptions.MaxRepetitions = std::min(groupOptions.MaxRepetitions, row.Repetitions);
    if (usm_) usm_->SetContext(row.PerVlan ? options_.VlanContextPrefix + suffix : usm_->Credentials().Context);
    columns_.emplace(version_, std::move(community), std::move(columns), groupOptions, getNext_);
    Ask();
  }

  // The group's next request, or its end when every column has ended.
  void Ask() {
    if (!columns_->NextRequest()) return GroupEnded(WalkEnd{});
    Send([&](std::int32_t id) { return Encoded(id); }, options_.Retries);
  }

  // The group's request for its request-id: the whole message, or under
  // SNMPv3 the PDU the exchange wraps.
  std::string Encoded(std::int32_t id) const { return usm_ ? columns_->EncodePdu(id) : columns_->Encode(id); }

  // A new request: encode writes it for its request-id.
  template <typename Encode>
  void Send(const Encode& encode, std::int32_t retries) {
    resent_ = false;
    const std::int32_t id = exchange_.TakeId();
    exchange_.Start(encode(id), id, retries);
  }

  SinkStop Read(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits) {
    const Column id = kPlan[planAt_].Columns[column];
    if (IsNeighbour(id)) return neighbours_.Add(NeighbourColumnOf(id), index, binding, fits, text_);
    switch (id) {
      case Column::VtpVlanState: return vtp_.Add(index, binding, fits);
      case Column::BasePortIfIndex: return ports_.Add(index, binding, fits);
      case Column::IfName: return names_.Add(0, index, binding, text_);
      case Column::IfDescr: return names_.Add(1, index, binding, text_);
      case Column::VlanFdbId: return vlanMap_.Add(index, binding, fits);
      case Column::QFdbPort:
      case Column::Dot1dFdbPort: return forwarding_.Add(0, index, binding, fits, entries_, text_);
      case Column::QFdbStatus:
      case Column::Dot1dFdbStatus: return forwarding_.Add(1, index, binding, fits, entries_, text_);
      case Column::NetToPhysicalAddress: return addresses_.AddPhysical(0, index, binding, fits);
      case Column::NetToPhysicalType: return addresses_.AddPhysical(1, index, binding, fits);
      case Column::NetToMediaAddress: return addresses_.AddMedia(0, index, binding, fits);
      case Column::NetToMediaType: return addresses_.AddMedia(1, index, binding, fits);
      case Column::NeighbourBase: break;
    }
    return SinkStop::Go;
  }

  // "no reply after 2 attempts, 1234 entries read", the entries of the
  // table being read, then what the wait dropped. Hints on the likely cause
  // depend on the whole walk.
  std::string TimeoutDetail() const {
    const std::int64_t attempts = exchange_.Attempts();
    const std::int64_t entries = static_cast<std::int64_t>(entries_.size() - tableFrom_);
    return "no reply after " + std::to_string(attempts) + (attempts == 1 ? " attempt, " : " attempts, ") +
           std::to_string(entries) + (entries == 1 ? " entry read" : " entries read") +
           DroppedText(exchange_.Dropped());
  }

  WalkEnd TextEnd() const { return WalkEnd{Outcome::TooManyEntries, TextBoundDetail(options_.MaxTextBytes), false, true}; }

  // VLANs from `from` on that a stopping walk will not read: failed too, so
  // that whoever compares the output knows their rows are missing.
  void Unread(std::size_t from) {
    for (std::size_t at = from; at < vlans_.size(); ++at) result_.FailedVlans.push_back(vlans_[at]);
  }

  void GroupEnded(const WalkEnd& end) {
    const GroupRow& row = kPlan[planAt_];
    if (row.Id == Group::QBridgeFdb) qbridgeTo_ = entries_.size();
    if (row.Id != Group::VlanBridge) {
      if (!end.Ok()) return Finish(end);
      return Advance(planAt_ + 1);
    }
    MapPorts(entries_, mapFrom_, ports_, names_, assumed_, text_);
    vlanPorts_.Merge(ports_);
    // A cancel, and the switch's own bound, end the walk; so does a closed
    // port, for every VLAN after it would be asked in vain.
    if (end.Cancelled || end.TextBound) {
      Unread(vlanAt_);
      return Finish(end);
    }
    if (!end.Ok()) {
      vlanFailures_.emplace_back(vlans_[vlanAt_], end);
      if (end.Result == Outcome::Unreachable) {
        Unread(vlanAt_);
        return Finish(WalkEnd{});
      }
      result_.FailedVlans.push_back(vlans_[vlanAt_]);
    } else {
      ++readVlans_;
      if (text_.Full()) {
        Unread(vlanAt_ + 1);
        return Finish(TextEnd());
      }
    }
    if (++vlanAt_ < vlans_.size()) return StartGroup();
    Advance(planAt_ + 1);
  }

  // Entries completed, counts, then outcome, detail and hint from the end
  // of the walk and the VLANs that failed.
  void Finish(const WalkEnd& end) {
    NameVlans(entries_, qbridgeFrom_, qbridgeTo_, vlanMap_, text_);
    if (!result_.PerVlanBridges) MapPorts(entries_, 0, ports_, names_, assumed_, text_);
    if (options_.Neighbours || options_.NeighboursOnly)
      neighbours_.Fill(result_, result_.PerVlanBridges ? vlanPorts_ : ports_, names_, text_);
    if (result_.PerVlanBridges) {
      result_.Vlans = readVlans_;
    } else {
      // Texts are interned: one id per VLAN text, 0 the empty one.
      std::set<std::uint32_t> vlans;
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Vlan != 0) vlans.insert(entries_[i].Vlan);
      result_.Vlans = static_cast<std::int64_t>(vlans.size());
    }
    result_.AssumedPorts = static_cast<std::int64_t>(assumed_.size());
    result_.Skipped = forwarding_.Skipped() + ports_.Skipped() + names_.Skipped() + vlanMap_.Skipped() + vtp_.Skipped() +
                      neighbours_.Skipped();
    if (result_.Switch.Arp != ArpMode::Off) result_.Addresses = addresses_.Finish(names_, text_, result_.Skipped);

    if (end.Cancelled) {
      result_.Result = Outcome::Timeout;
      result_.Detail = "cancelled";
      result_.Cancelled = true;
      phase_ = Phase::Done;
      return;
    }
    std::vector<std::string_view> parts;
    for (const auto& [vlan, failure] : vlanFailures_) parts.push_back(failure.Detail);
    const WalkEnd text = TextEnd();
    const WalkEnd& own = !end.Ok() ? end : text;
    if (!end.Ok() || text_.Full()) parts.push_back(own.Detail);
    if (!end.Ok() && !end.TextBound && text_.Full()) parts.push_back(text.Detail);
    result_.Result = end.Result == Outcome::AuthFailed ? Outcome::AuthFailed
                     : !vlanFailures_.empty()           ? vlanFailures_.front().second.Result
                     : parts.empty()                    ? Outcome::Complete
                                                        : own.Result;
    std::string detail;
    if (getNext_) parts.insert(parts.begin(), kReadWithGetNext);  // also when complete
    for (std::string_view part : parts) {
      if (!detail.empty()) detail += "; ";
      detail += part;
    }
    result_.Detail = std::move(detail);
    if (usm_) {
      if (result_.Result == Outcome::Timeout) result_.Detail += UsmHint();
      phase_ = Phase::Done;
      return;
    }
    if (result_.Result != Outcome::Timeout || exchange_.Answered()) {
      phase_ = Phase::Done;
      return;
    }
    if (version_ == kSnmpVersion1) return EndProbe(kNoReply);
    // A switch that answers SNMPv1 only stays silent to GetBulk: one SNMPv1
    // GetNext of sysObjectID tells.
    phase_ = Phase::Probing;
    Send(
        [&](std::int32_t id) {
          const std::vector<std::uint32_t> arcs = ArcsOf(oids::kSysObjectId);
          const pdu::TArcs names[] = {arcs};
          pdu::TRequest request;
          request.Type = TTag::GetNextRequest;
          request.RequestId = id;
          request.Names = names;
          return pdu::EncodeCommunityRequest(kSnmpVersion1, result_.Switch.Community, request);
        },
        0);
  }

  // Why an SNMPv3 switch fell silent, as far as the walk can tell; empty
  // once any of its encrypted requests was answered.
  std::string UsmHint() const {
    if (phase_ == Phase::Discovering) return std::string("; ") + usmtext::kNoAgent;
    if (phase_ == Phase::Syncing) return std::string("; ") + usmtext::kNoAuthenticatedReply;
    if (usm_->Credentials().Level == usm::SecurityLevel::AuthPriv && !encryptedAnswered_)
      return std::string("; ") + usmtext::kNoEncryptedReply;
    return {};
  }

  void EndProbe(const std::string& hint) {
    result_.Detail += "; " + hint;
    phase_ = Phase::Done;
  }

  WalkOptions options_;
  WalkExchange exchange_;
  std::int32_t version_;
  WalkTime started_;
  WalkTime last_;
  Phase phase_ = Phase::Walking;
  SwitchResult result_;
  WalkEntries entries_;  // lean until taken

  TextBudget text_;
  ForwardingTable forwarding_;
  PortMap ports_;
  InterfaceNames names_;
  VlanMap vlanMap_;
  VtpVlans vtp_;
  NeighbourTables neighbours_;
  PortMap vlanPorts_{0};  // every VLAN's port map in one, for the neighbours
  AddressTables addresses_;
  std::set<std::int64_t> assumed_;

  std::optional<UsmSession> usm_;  // SNMPv3 only
  bool encryptedAnswered_ = false;  // authPriv: a Response came to an encrypted request
  bool resent_ = false;             // the request out was sent again after notInTimeWindows
  std::int64_t walkFrom_ = 0;       // requests before the first table (SNMPv3's discovery)
  bool getNext_ = false;     // v2c read with GetNext: GetBulk went unanswered
  WalkEnd unansweredBulk_;   // the end of that GetBulk, while the GetNext is out
  std::size_t planAt_ = 0;
  std::optional<ColumnWalk> columns_;
  const ColumnSink sink_ = [this](std::size_t column, std::span<const std::uint64_t> index,
                                  const pdu::TBinding& binding, bool fits) { return Read(column, index, binding, fits); };
  std::vector<std::uint32_t> vlans_;  // operational, ascending, of the per-VLAN groups
  std::size_t vlanAt_ = 0;
  std::size_t mapFrom_ = 0;        // first entry of the VLAN bridge being read
  std::size_t tableFrom_ = 0;      // first entry of the forwarding table being read
  std::size_t qbridgeFrom_ = SIZE_MAX;  // first entry whose VLAN comes from its fdbId
  std::size_t qbridgeTo_ = 0;
  std::int64_t readVlans_ = 0;                                    // per-VLAN bridges read whole
  std::vector<std::pair<std::uint32_t, WalkEnd>> vlanFailures_;  // ascending by VLAN
};

}  // namespace

SwitchResult WalkMachine::TakeLeanResult(WalkEntries& entries) {
  SwitchResult result = TakeResult();
  entries = WalkEntries::From(std::move(result.Entries));
  return result;
}

std::unique_ptr<WalkMachine> MakeSwitchWalk(const SwitchSpec& switchSpec, const WalkOptions& options, WalkTime now) {
  return std::make_unique<SwitchWalk>(switchSpec, options, now);
}

}  // namespace zanrip::fdb
