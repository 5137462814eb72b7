// ZelQuilt::ZelQuiltMap<Key, Row>: a table bound to a framework entity, typed.
//
// An entity that owns a table holds one of these and, from its constructor:
//
//   quiltFdbStatus_.entity("quiltFdbStatus", this, &Status::quiltFdbStatusNotify,
//                          &Status::quiltFdbStatusNotifyCollection);
//
// and passes each new parent on with quiltFdbStatus_.handleParent(parent). Everything else (what a
// table is, who may write, how changes arrive, corruption) is Quilt::QuiltMap's, in QuiltMap.h.
//
// Key and Row are trivially copyable; Row's first sizeof(Key) bytes are its key, compared byte for
// byte (so a key type must have no padding); sizeof(Row) is a multiple of 4 (rows travel as 32-bit
// words: a row's 8-byte fields may sit at 4-byte offsets). A key with a hash() member is placed by
// it, others by a hash of their bytes. Row() is the default row that a find gives for an absent key.
// A key type with integral static members `min` and `max` (a checked number such as a VLAN id) has
// no more values than those bounds allow: its tables are made no larger (Mount.h).
#pragma once

#include <quilt/Mount.h>
#include <quilt/QuiltMap.h>
#include <zel/Entity.h>
#include <zel/Ptr.h>

#include <cstring>
#include <functional>
#include <type_traits>

namespace ZelQuilt {

QUILT_EXPORT std::uint32_t hashBytes(void const* data, std::size_t size) noexcept;

// The table's control, for the framework's generic attribute access: a snapshot of its state.
struct CollectionControl {
  Zel::String8 tableName;
  bool shared = false;  // a mounted table, not the local one
  std::uint32_t rows = 0;
  std::uint32_t capacity = 0;
  std::string corruptionReport;  // "" unless a report stands
};

template <class Key, class Row>
class ZelQuiltMap : public Quilt::QuiltMap {
  static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Row>,
                "rows and keys are copied as bytes");
  static_assert(sizeof(Row) % 4 == 0, "rows travel as 32-bit words");
  static_assert(sizeof(Key) <= sizeof(Row), "the key is the row's first bytes");

 public:
  ZelQuiltMap() : QuiltMap(rowType()) {}

  // Binds the table to its owning entity; the handlers are the owner's member functions (either
  // may be null).
  template <class E, class M>
  void entity(Zel::String8 const& tableName, E* owner, void (M::*perKey)(Key const&), void (M::*wholeTable)()) {
    static_assert(std::is_base_of_v<Zel::Entity, E> && std::is_base_of_v<M, E>);
    M* target = owner;
    if (perKey) onKey_ = [target, perKey](Key const& k) { (target->*perKey)(k); };
    if (wholeTable) onWhole_ = [target, wholeTable] { (target->*wholeTable)(); };
    bind(tableName, owner, this, &ZelQuiltMap::keyThunk, &ZelQuiltMap::wholeThunk);
  }

  void handleParent(Zel::Entity const* parent) { QuiltMap::handleParent(parent); }
  void handleParent(Zel::Ptr<Zel::Entity> const& parent) { QuiltMap::handleParent(parent.ptr()); }

  // The stored row, or Row() when the key has none (or a corruption report stands).
  Row find(Key const& key) const {
    Row row;
    QuiltMap::find(&key, &row);
    return row;
  }
  bool contains(Key const& key) const {
    Row row;
    return QuiltMap::find(&key, &row);
  }
  void safeWrite(Row const& row) { QuiltMap::safeWrite(&row); }
  // Copies the removed row into *removed; false when the key had none.
  bool safeRemove(Key const& key, Row* removed) { return QuiltMap::safeRemove(&key, removed); }
  Row* directIs(Key const& key) { return static_cast<Row*>(QuiltMap::directIs(&key)); }
  void directCommit(Row const* row) {
    if (!row) throw Pavo::AssertException("QuiltMap::directCommit() given no row");
    QuiltMap::directCommit(row);
  }

  CollectionControl control() const { return {tableName(), shared(), rowCount(), capacity(), corruptionReport()}; }

  class Cursor {
   public:
    explicit Cursor(ZelQuiltMap const& map) : raw_(map) {}
    bool first() { return raw_.first(); }
    bool next() { return raw_.next(); }
    bool holdsRow() const noexcept { return raw_.holdsRow(); }
    Key key() const {
      Key k;
      std::memcpy(&k, raw_.row(), sizeof(Key));
      return k;
    }
    Row row() const {
      Row r;
      std::memcpy(&r, raw_.row(), sizeof(Row));
      return r;
    }

   private:
    RawCursor raw_;
  };
  Cursor cursor() const { return Cursor(*this); }

 private:
  static void keyThunk(void* self, void const* key) {
    auto* me = static_cast<ZelQuiltMap*>(self);
    Key k;
    std::memcpy(&k, key, sizeof(Key));
    if (me->onKey_) me->onKey_(k);
  }
  static void wholeThunk(void* self) {
    auto* me = static_cast<ZelQuiltMap*>(self);
    if (me->onWhole_) me->onWhole_();
  }

  static std::uint32_t hashKey(void const* key) {
    Key k;
    std::memcpy(&k, key, sizeof(Key));
    if constexpr (requires {
                    { k.hash() } -> std::convertible_to<std::uint32_t>;
                  })
      return static_cast<std::uint32_t>(k.hash());
    else
      return hashBytes(&k, sizeof(Key));
  }
  static constexpr std::uint32_t keyBound() {
    if constexpr (requires {
                    requires std::is_integral_v<std::remove_cvref_t<decltype(Key::min)>>;
                    requires std::is_integral_v<std::remove_cvref_t<decltype(Key::max)>>;
                  }) {
      auto const values = static_cast<long long>(Key::max) - static_cast<long long>(Key::min) + 1;
      return values > 0 && values < (1ll << 32) ? static_cast<std::uint32_t>(values) : 0;
    } else {
      return 0;
    }
  }
  static Quilt::RowType rowType() {
    static Row const defaultRow{};
    return {static_cast<std::uint32_t>(sizeof(Key)), static_cast<std::uint32_t>(sizeof(Row)), &hashKey, &defaultRow,
            keyBound()};
  }

  std::function<void(Key const&)> onKey_;
  std::function<void()> onWhole_;
};

}  // namespace ZelQuilt
