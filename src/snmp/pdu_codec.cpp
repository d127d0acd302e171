#include "snmp/pdu_codec.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zanrip::pdu {
namespace {

constexpr std::uint64_t kMaxArc = 0xFFFFFFFF;

// ---- sizes ----------------------------------------------------------------

// Short form below 128, else 0x80 + count and the big-endian count bytes
// (X.690 8.1.3.4, 8.1.3.5).
constexpr std::size_t LengthSize(std::size_t n) {
  if (n < 0x80) return 1;
  std::size_t size = 1;
  while (n != 0) {
    ++size;
    n >>= 8;
  }
  return size;
}

constexpr std::size_t ItemSize(std::size_t contents) { return 1 + LengthSize(contents) + contents; }

// Base 128, at least one byte (8.19.2).
std::size_t SubIdSize(std::uint64_t v) { return (static_cast<std::size_t>(std::bit_width(v | 1)) + 6) / 7; }

// Two's complement in the fewest bytes (8.3.2): no first byte that is all
// sign bits followed by the same sign bit.
std::size_t SignedSize(std::int64_t v) {
  std::size_t n = 1;
  while (n < 8) {
    const std::int64_t limit = std::int64_t{1} << (8 * n - 1);
    if (v >= -limit && v < limit) break;
    ++n;
  }
  return n;
}

// An unsigned type is an INTEGER on the wire: a value with its top bit set
// gets a leading zero byte, so a strict reader does not take it as negative.
std::size_t UnsignedSize(std::uint64_t v) {
  std::size_t n = 1;
  while (n < 9 && (v >> (8 * n - 1)) != 0) ++n;
  return n;
}

bool IsOid(TArcs arcs) {
  if (arcs.size() < 2 || arcs.size() > kMaxArcs || arcs[0] > 2) return false;
  // Under arcs 0 and 1 the second arc shares the first sub-identifier's room
  // with the first, 40 values each (8.19.4); under 2 it may be anything.
  return arcs[0] == 2 || arcs[1] < 40;
}

std::uint64_t FirstSubId(TArcs arcs) { return std::uint64_t{arcs[0]} * 40 + arcs[1]; }

// Contents size of a valid OID.
std::size_t OidSize(TArcs arcs) {
  std::size_t size = SubIdSize(FirstSubId(arcs));
  for (std::size_t i = 2; i < arcs.size(); ++i) size += arcs[i] < 0x80 ? 1 : SubIdSize(arcs[i]);
  return size;
}

// ---- writing ----------------------------------------------------------------

// Writes front to back into room already sized; every caller computed the
// exact size first, so there is no bounds check per byte.
class TWriter {
 public:
  explicit TWriter(char* out) : out_(out) {}
  char* Position() const { return out_; }

  void Byte(std::uint8_t b) { *out_++ = static_cast<char>(b); }
  void Header(TTag tag, std::size_t contents) {
    Byte(static_cast<std::uint8_t>(static_cast<std::int32_t>(tag) & 0xFF));
    if (contents < 0x80) {
      Byte(static_cast<std::uint8_t>(contents));
      return;
    }
    const std::size_t count = LengthSize(contents) - 1;
    Byte(static_cast<std::uint8_t>(0x80 | count));
    for (std::size_t i = count; i-- > 0;) Byte(static_cast<std::uint8_t>(contents >> (8 * i)));
  }
  void Bytes(std::string_view bytes) {
    for (char c : bytes) *out_++ = c;
  }
  void Signed(TTag tag, std::int64_t v) {
    const std::size_t n = SignedSize(v);
    Header(tag, n);
    const auto pattern = static_cast<std::uint64_t>(v);
    for (std::size_t i = n; i-- > 0;) Byte(static_cast<std::uint8_t>(pattern >> (8 * i)));
  }
  void Unsigned(TTag tag, std::uint64_t v) {
    const std::size_t n = UnsignedSize(v);
    Header(tag, n);
    // The ninth byte, when there is one, is the leading zero.
    for (std::size_t i = n; i-- > 0;) Byte(i >= 8 ? 0 : static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Oid(TArcs arcs, std::size_t contents) {
    Header(TTag::ObjectId, contents);
    // A char store may alias anything, so the loop keeps the position and
    // the arcs in locals; through out_ and the span every byte would reload them.
    char* p = PutSubId(out_, FirstSubId(arcs));
    const std::uint32_t* const a = arcs.data();
    const std::size_t n = arcs.size();
    for (std::size_t i = 2; i < n; ++i) p = PutSubId(p, a[i]);
    out_ = p;
  }

 private:
  static char* PutSubId(char* p, std::uint64_t v) {
    if (v < 0x80) {
      *p++ = static_cast<char>(v);
      return p;
    }
    for (std::size_t i = SubIdSize(v); i-- > 1;) *p++ = static_cast<char>(0x80 | ((v >> (7 * i)) & 0x7F));
    *p++ = static_cast<char>(v & 0x7F);
    return p;
  }

  char* out_;
};

struct THeaderFields {
  TTag Type;
  std::int64_t RequestId, Field6, Field7;
};

std::size_t HeaderFieldsSize(const THeaderFields& f) {
  return ItemSize(SignedSize(f.RequestId)) + ItemSize(SignedSize(f.Field6)) + ItemSize(SignedSize(f.Field7));
}

void WriteHeaderFields(TWriter& w, const THeaderFields& f) {
  w.Signed(TTag::Integer, f.RequestId);
  w.Signed(TTag::Integer, f.Field6);
  w.Signed(TTag::Integer, f.Field7);
}

// Sizes of a request's VarBind and VarBindList; false when a name is no OID.
std::size_t RequestBindingSize(TArcs name) { return ItemSize(ItemSize(OidSize(name)) + 2); }

bool RequestListSize(const TRequest& request, std::size_t& list) {
  list = 0;
  for (const TArcs& name : request.Names) {
    if (!IsOid(name)) return false;
    list += RequestBindingSize(name);
  }
  return true;
}

THeaderFields RequestFields(const TRequest& request) {
  return {request.Type, request.RequestId, request.NonRepeaters, request.MaxRepetitions};
}

void WriteRequestBody(TWriter& w, const TRequest& request, std::size_t list, std::size_t pduContents) {
  const THeaderFields fields = RequestFields(request);
  w.Header(request.Type, pduContents);
  WriteHeaderFields(w, fields);
  w.Header(TTag::Sequence, list);
  for (const TArcs& name : request.Names) {
    const std::size_t oid = OidSize(name);
    w.Header(TTag::Sequence, ItemSize(oid) + 2);
    w.Oid(name, oid);
    w.Byte(static_cast<std::uint8_t>(TTag::Null));
    w.Byte(0);
  }
}

std::size_t MessageContentsSize(std::int32_t version, std::string_view community, std::size_t pdu) {
  return ItemSize(SignedSize(version)) + ItemSize(community.size()) + pdu;
}

// The message around a PDU written by writePdu (exactly pduSize bytes).
template <typename TWritePdu>
std::string WrapInMessage(std::int32_t version, std::string_view community, std::size_t pduSize,
                          TWritePdu&& writePdu) {
  const std::size_t contents = MessageContentsSize(version, community, pduSize);
  std::string message(ItemSize(contents), '\0');
  TWriter w(message.data());
  w.Header(TTag::Sequence, contents);
  w.Signed(TTag::Integer, version);
  w.Header(TTag::OctetString, community.size());
  w.Bytes(community);
  writePdu(w);
  return message;
}

// ---- a decoded PDU written back ---------------------------------------------

bool SliceInside(const TPdu& pdu, TArcSlice slice) {
  return slice.Offset <= pdu.ArcStore.size() && slice.Count <= pdu.ArcStore.size() - slice.Offset;
}

bool IsUnsignedType(TTag type) {
  return type == TTag::Counter || type == TTag::Gauge || type == TTag::TimeTicks || type == kCounter64;
}

bool IsEmptyType(TTag type) {
  return type == TTag::Null || type == TTag::NoSuchObject || type == TTag::NoSuchInstance ||
         type == TTag::EndOfMibView;
}

// Contents size of a binding's value; false when its OID is none.
bool ValueSize(const TPdu& pdu, const TBinding& b, std::size_t& size) {
  if (b.Type == TTag::Integer) {
    size = SignedSize(b.Integer);
  } else if (IsUnsignedType(b.Type)) {
    size = UnsignedSize(b.Unsigned);
  } else if (IsEmptyType(b.Type)) {
    size = 0;
  } else if (b.Type == TTag::ObjectId) {
    if (!SliceInside(pdu, b.OidValue) || !IsOid(pdu.Arcs(b.OidValue))) return false;
    size = OidSize(pdu.Arcs(b.OidValue));
  } else {
    size = b.Bytes.size();
  }
  return true;
}

void WriteValue(TWriter& w, const TPdu& pdu, const TBinding& b, std::size_t size) {
  if (b.Type == TTag::Integer) {
    w.Signed(b.Type, b.Integer);
  } else if (IsUnsignedType(b.Type)) {
    w.Unsigned(b.Type, b.Unsigned);
  } else if (IsEmptyType(b.Type)) {
    w.Header(b.Type, 0);
  } else if (b.Type == TTag::ObjectId) {
    w.Oid(pdu.Arcs(b.OidValue), size);
  } else {
    w.Header(b.Type, size);
    w.Bytes(b.Bytes);
  }
}

std::size_t BindingContentsSize(const TPdu& pdu, const TBinding& b, std::size_t& valueSize) {
  // Callers have checked the slices and OIDs.
  ValueSize(pdu, b, valueSize);
  return ItemSize(OidSize(pdu.Arcs(b.Name))) + ItemSize(valueSize);
}

// ---- reading ----------------------------------------------------------------

struct TItem {
  std::uint8_t Tag = 0;
  std::string_view Contents;
};

// Takes one item off the front of in. Only the definite form with at most
// four length octets: no SNMP message comes near 2^32 bytes, and a longer
// form only serves to hide a length.
TDecodeStatus ReadItem(std::string_view& in, TItem& item) {
  if (in.size() < 2) return TDecodeStatus::BadLength;
  item.Tag = static_cast<std::uint8_t>(in[0]);
  // 0x1F in the low bits starts a multi-byte tag (8.1.2.4), which SNMP never uses.
  if ((item.Tag & 0x1F) == 0x1F) return TDecodeStatus::BadTag;
  const auto first = static_cast<std::uint8_t>(in[1]);
  std::size_t at = 2;
  std::size_t length = first;
  if (first >= 0x80) {
    const std::size_t count = first & 0x7F;
    // 0x80 alone is the indefinite form (8.1.3.6), not allowed in SNMP.
    if (count == 0 || count > 4 || in.size() - at < count) return TDecodeStatus::BadLength;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(in[at++]);
  }
  if (length > in.size() - at) return TDecodeStatus::BadLength;
  item.Contents = in.substr(at, length);
  in.remove_prefix(at + length);
  return TDecodeStatus::Ok;
}

TDecodeStatus ReadTagged(std::string_view& in, std::uint8_t tag, std::string_view& contents) {
  TItem item;
  if (const TDecodeStatus s = ReadItem(in, item); s != TDecodeStatus::Ok) return s;
  if (item.Tag != tag) return TDecodeStatus::BadTag;
  contents = item.Contents;
  return TDecodeStatus::Ok;
}

// INTEGER contents, sign-extended; empty contents are no number (8.3.1).
// Redundant leading sign bytes are tolerated (agents send them), so only the
// significant bytes count against 64 bits.
bool ReadSigned(std::string_view c, std::int64_t& value, bool& fits64) {
  if (c.empty()) return false;
  while (c.size() > 1) {
    const auto b0 = static_cast<std::uint8_t>(c[0]);
    const auto b1 = static_cast<std::uint8_t>(c[1]);
    if (!((b0 == 0x00 && (b1 & 0x80) == 0) || (b0 == 0xFF && (b1 & 0x80) != 0))) break;
    c.remove_prefix(1);
  }
  fits64 = c.size() <= 8;
  value = 0;
  if (!fits64) return true;
  std::uint64_t pattern = (static_cast<std::uint8_t>(c[0]) & 0x80) != 0 ? ~std::uint64_t{0} : 0;
  for (char ch : c) pattern = (pattern << 8) | static_cast<std::uint8_t>(ch);
  value = static_cast<std::int64_t>(pattern);
  return true;
}

// Counter32, Gauge32, TimeTicks and Counter64 contents as a magnitude, top bit
// included (see the header).
bool ReadUnsigned(std::string_view c, std::uint64_t& value, bool& fits64) {
  if (c.empty()) return false;
  while (c.size() > 1 && c[0] == '\0') c.remove_prefix(1);
  fits64 = c.size() <= 8;
  value = 0;
  if (!fits64) return true;
  for (char ch : c) value = (value << 8) | static_cast<std::uint8_t>(ch);
  return true;
}

bool ReadInt32(std::string_view& in, std::int32_t& value, TDecodeStatus& status) {
  std::string_view c;
  status = ReadTagged(in, static_cast<std::uint8_t>(TTag::Integer), c);
  if (status != TDecodeStatus::Ok) return false;
  std::int64_t v = 0;
  bool fits64 = false;
  if (!ReadSigned(c, v, fits64) || !fits64 || v < INT32_MIN || v > INT32_MAX) {
    status = TDecodeStatus::BadContents;
    return false;
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

// Appends the arcs of OID contents to store. An arc above 2^32-1 is held as
// 2^32-1 and clears fits; the sum stops growing well before 64 bits wrap.
// More than kMaxArcs arcs are an error unless whole is given: then the first
// kMaxArcs are kept, the rest only read, and whole is cleared.
TDecodeStatus ReadOid(std::string_view c, std::vector<std::uint32_t>& store, TArcSlice& slice, bool& fits,
                      bool* whole = nullptr) {
  if (c.empty()) return TDecodeStatus::BadContents;
  // At most one arc per byte and one more for the first sub-identifier's
  // pair: room for that is made once, filled through a pointer, cut back.
  const std::size_t start = store.size();
  store.resize(start + c.size() + 1);
  std::uint32_t* const out = store.data() + start;
  const auto* p = reinterpret_cast<const std::uint8_t*>(c.data());
  const auto* const end = p + c.size();
  fits = true;
  if (whole != nullptr) *whole = true;
  const auto held = [&fits](std::uint64_t arc) {
    if (arc <= kMaxArc) return static_cast<std::uint32_t>(arc);
    fits = false;
    return static_cast<std::uint32_t>(kMaxArc);
  };
  std::size_t count = 0;
  bool bad = false;
  while (p != end && !bad) {
    std::uint64_t v = *p++;
    if (v >= 0x80) {
      // 0x80 first would be a leading zero group (8.19.2).
      bad = v == 0x80;
      v &= 0x7F;
      bool finished = false;
      while (!bad && !finished && p != end) {
        const std::uint8_t b = *p++;
        if (v <= (kMaxArc << 8)) v = (v << 7) | (b & 0x7F);  // beyond it the arc is too big anyway
        finished = (b & 0x80) == 0;
      }
      bad = bad || !finished;  // the last group unfinished
    }
    if (bad) break;
    if (count == 0) {
      // 8.19.4: the first two arcs share the first sub-identifier, 40 per
      // first arc below 2, the rest for arc 2.
      const std::uint64_t first = v < 40 ? 0 : v < 80 ? 1 : 2;
      out[0] = static_cast<std::uint32_t>(first);
      out[1] = held(v - 40 * first);
      count = 2;
    } else if (count < kMaxArcs) {
      out[count++] = held(v);
    } else if (whole != nullptr) {
      *whole = false;
    } else {
      bad = true;
    }
  }
  if (bad) {
    store.resize(start);
    return TDecodeStatus::BadContents;
  }
  store.resize(start + count);
  slice.Offset = static_cast<std::uint32_t>(start);
  slice.Count = static_cast<std::uint32_t>(count);
  return TDecodeStatus::Ok;
}

TDecodeStatus ReadValue(const TItem& item, TPdu& pdu, TBinding& b) {
  const std::string_view c = item.Contents;
  b.Type = static_cast<TTag>(item.Tag);
  b.Bytes = c;
  // SNMP values are primitive; a constructed one is no value of any type.
  if ((item.Tag & 0x20) != 0) return TDecodeStatus::BadTag;
  bool fits64 = true;
  if (b.Type == TTag::Integer) {
    if (!ReadSigned(c, b.Integer, fits64)) return TDecodeStatus::BadContents;
    b.ValueFits = fits64 && b.Integer >= INT32_MIN && b.Integer <= INT32_MAX;
  } else if (IsUnsignedType(b.Type)) {
    if (!ReadUnsigned(c, b.Unsigned, fits64)) return TDecodeStatus::BadContents;
    b.ValueFits = fits64 && (b.Type == kCounter64 || b.Unsigned <= kMaxArc);
  } else if (IsEmptyType(b.Type)) {
    if (!c.empty()) return TDecodeStatus::BadContents;
  } else if (b.Type == TTag::ObjectId) {
    return ReadOid(c, pdu.ArcStore, b.OidValue, b.ValueFits);
  }
  return TDecodeStatus::Ok;
}

TDecodeStatus ReadBinding(std::string_view& list, TPdu& pdu) {
  std::string_view vb;
  if (const TDecodeStatus s = ReadTagged(list, static_cast<std::uint8_t>(TTag::Sequence), vb); s != TDecodeStatus::Ok)
    return s;
  TBinding& b = pdu.Bindings.emplace_back();
  std::string_view name;
  if (const TDecodeStatus s = ReadTagged(vb, static_cast<std::uint8_t>(TTag::ObjectId), name); s != TDecodeStatus::Ok)
    return s;
  if (const TDecodeStatus s = ReadOid(name, pdu.ArcStore, b.Name, b.NameFits, &b.NameWhole); s != TDecodeStatus::Ok)
    return s;
  TItem value;
  if (const TDecodeStatus s = ReadItem(vb, value); s != TDecodeStatus::Ok) return s;
  if (!vb.empty()) return TDecodeStatus::BadLength;
  return ReadValue(value, pdu, b);
}

bool IsCommonPduTag(std::uint8_t tag) {
  // GetRequest to Report (RFC 3416), except 0xA4, SNMPv1's Trap, laid out apart.
  return tag >= 0xA0 && tag <= 0xA8 && tag != 0xA4;
}

}  // namespace

std::size_t RequestPduSize(const TRequest& request) {
  std::size_t list = 0;
  if (!RequestListSize(request, list)) return 0;
  return ItemSize(HeaderFieldsSize(RequestFields(request)) + ItemSize(list));
}

bool WriteRequestPdu(const TRequest& request, std::span<char> out) {
  std::size_t list = 0;
  if (!RequestListSize(request, list)) return false;
  const std::size_t contents = HeaderFieldsSize(RequestFields(request)) + ItemSize(list);
  if (out.size() != ItemSize(contents)) return false;
  TWriter w(out.data());
  WriteRequestBody(w, request, list, contents);
  return true;
}

std::string EncodeCommunityRequest(std::int32_t version, std::string_view community, const TRequest& request) {
  std::size_t list = 0;
  if (!RequestListSize(request, list)) return {};
  const std::size_t contents = HeaderFieldsSize(RequestFields(request)) + ItemSize(list);
  return WrapInMessage(version, community, ItemSize(contents),
                       [&](TWriter& w) { WriteRequestBody(w, request, list, contents); });
}

std::string EncodeCommunityMessage(std::int32_t version, std::string_view community, const TPdu& pdu) {
  std::size_t list = 0;
  for (const TBinding& b : pdu.Bindings) {
    std::size_t value = 0;
    if (!SliceInside(pdu, b.Name) || !IsOid(pdu.Arcs(b.Name)) || !ValueSize(pdu, b, value)) return {};
    list += ItemSize(BindingContentsSize(pdu, b, value));
  }
  const THeaderFields fields{pdu.Type, pdu.RequestId, pdu.ErrorStatus, pdu.ErrorIndex};
  const std::size_t contents = HeaderFieldsSize(fields) + ItemSize(list);
  return WrapInMessage(version, community, ItemSize(contents), [&](TWriter& w) {
    w.Header(pdu.Type, contents);
    WriteHeaderFields(w, fields);
    w.Header(TTag::Sequence, list);
    for (const TBinding& b : pdu.Bindings) {
      std::size_t value = 0;
      const TArcs name = pdu.Arcs(b.Name);
      const std::size_t oid = OidSize(name);
      w.Header(TTag::Sequence, BindingContentsSize(pdu, b, value));
      w.Oid(name, oid);
      WriteValue(w, pdu, b, value);
    }
  });
}

TDecodeStatus DecodeCommunityMessage(std::string_view datagram, TCommunityMessage& message) {
  std::string_view contents;
  if (const TDecodeStatus s = ReadTagged(datagram, static_cast<std::uint8_t>(TTag::Sequence), contents);
      s != TDecodeStatus::Ok)
    return s;
  if (!datagram.empty()) return TDecodeStatus::BadLength;  // bytes behind the message
  TDecodeStatus s{};
  if (!ReadInt32(contents, message.Version, s)) return s;
  if (s = ReadTagged(contents, static_cast<std::uint8_t>(TTag::OctetString), message.Community);
      s != TDecodeStatus::Ok)
    return s;
  // The PDU must be one whole item and the message's last.
  message.Pdu = contents;
  TItem pdu;
  if (s = ReadItem(contents, pdu); s != TDecodeStatus::Ok) return s;
  return contents.empty() ? TDecodeStatus::Ok : TDecodeStatus::BadLength;
}

TDecodeStatus DecodePdu(std::string_view pduItem, TPdu& pdu) {
  pdu.Bindings.clear();
  pdu.ArcStore.clear();
  // Every arc takes at least one byte of the item (the first sub-identifier
  // holds two, but its OID header takes two more), so this is enough room and
  // the store never moves while it is filled.
  pdu.ArcStore.reserve(pduItem.size());
  TItem item;
  if (const TDecodeStatus s = ReadItem(pduItem, item); s != TDecodeStatus::Ok) return s;
  if (!pduItem.empty()) return TDecodeStatus::BadLength;
  if (!IsCommonPduTag(item.Tag) || (item.Tag & 0x20) == 0) return TDecodeStatus::BadTag;
  pdu.Type = static_cast<TTag>(item.Tag);
  std::string_view in = item.Contents;
  TDecodeStatus s{};
  if (!ReadInt32(in, pdu.RequestId, s) || !ReadInt32(in, pdu.ErrorStatus, s) || !ReadInt32(in, pdu.ErrorIndex, s))
    return s;
  std::string_view list;
  if (s = ReadTagged(in, static_cast<std::uint8_t>(TTag::Sequence), list); s != TDecodeStatus::Ok) return s;
  if (!in.empty()) return TDecodeStatus::BadLength;
  while (!list.empty()) {
    if (s = ReadBinding(list, pdu); s != TDecodeStatus::Ok) return s;
  }
  return TDecodeStatus::Ok;
}

}  // namespace zanrip::pdu
