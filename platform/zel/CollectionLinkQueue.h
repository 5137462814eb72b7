// The 8-bit-indexed queue of a generated entity (`groupAddr : queue EthAddr;`): a singly linked list
// of values, each under an index, with the two indexes firstIndex (the head's) and nextIndex (the
// one the next appended entry takes), published as the companion attribute xMetadata.
//
// Indexes are unsigned 8-bit and wrap. At most 255 entries: an append whose index + 1 would reach
// firstIndex raises "linkqueue index space full". Appending and removing at the ends and reaching
// the head or the tail by index are constant time; any other index is found by walking.
#pragma once

#include <zel/Collection.h>

#include <cstdint>

namespace Zel {

// Base of the generated entry class (Bridging::IeeeReservedMacForwardGroup::ZelGroupAddr).
template <class Value>
class LinkQueueEntry {
 public:
  using ValueType = Value;

  LinkQueueEntry(std::uint8_t index, Value const& value) : index_(index), value_(value) {}
  LinkQueueEntry(LinkQueueEntry const&) = delete;
  LinkQueueEntry& operator=(LinkQueueEntry const&) = delete;
  virtual ~LinkQueueEntry() = default;

  std::uint8_t index() const noexcept { return index_; }
  Value const& value() const noexcept { return value_; }
  LinkQueueEntry const* next() const noexcept { return next_; }

 private:
  template <class>
  friend class LinkQueue;
  std::uint8_t index_;
  Value value_;
  LinkQueueEntry* next_ = nullptr;
};

template <class Entry>
class LinkQueue {
 public:
  using Value = typename Entry::ValueType;
  using Base = LinkQueueEntry<Value>;

  // Walks from head to tail. Removing the entry under an iterator through del(iterator&) moves it on.
  class Iterator {
   public:
    Iterator() noexcept = default;
    Entry const& operator*() const noexcept { return *static_cast<Entry const*>(pos_); }
    Entry const* operator->() const noexcept { return static_cast<Entry const*>(pos_); }
    Iterator& operator++() noexcept {
      if (pos_) pos_ = pos_->next_;
      return *this;
    }
    bool operator==(Iterator const& o) const noexcept { return pos_ == o.pos_; }

   private:
    friend class LinkQueue;
    explicit Iterator(Base* p) noexcept : pos_(p) {}
    Base* pos_ = nullptr;
  };
  using IteratorConst = Iterator;

  LinkQueue() noexcept = default;
  LinkQueue(LinkQueue const&) = delete;
  LinkQueue& operator=(LinkQueue const&) = delete;
  // Entries are freed without notification.
  ~LinkQueue() {
    for (Base* e = head_; e;) {
      Base* next = e->next_;
      delete e;
      e = next;
    }
  }

  std::uint8_t firstIndex() const noexcept { return firstIndex_; }
  std::uint8_t nextIndex() const noexcept { return nextIndex_; }
  std::uint32_t size() const noexcept { return count_; }
  Iterator begin() const noexcept { return Iterator(head_); }
  Iterator end() const noexcept { return Iterator(); }

  // The value under the index, or the default value.
  Value get(std::uint8_t index) const {
    Base const* e = find(index);
    return e ? e->value_ : Value();
  }

  // Sets both indexes (a replica rebuilding the sender's); moves no entry.
  void metadataIs(std::uint32_t first, std::uint32_t next) noexcept {
    firstIndex_ = std::uint8_t(first);
    nextIndex_ = std::uint8_t(next);
  }

  // newX(index, value): links a new entry; no version change, nobody told.
  Entry* add(std::uint8_t index, Value const& value) {
    if (head_) normalise();
    if (index == nextIndex_) {
      // An empty queue has room whatever its indexes say (a replica may have set them apart).
      if (head_ && std::uint8_t(index + 1) == firstIndex_) throwRangeException("linkqueue index space full");
      Entry* e = new Entry(index, value);
      if (tail_)
        tail_->next_ = e;
      else
        head_ = e, firstIndex_ = index;
      tail_ = e;
      nextIndex_ = std::uint8_t(index + 1);
      ++count_;
      return e;
    }
    // Ordered path: before the first entry whose index is not below `index`.
    Base** at = &head_;
    while (*at && (*at)->index_ < index) at = &(*at)->next_;
    Entry* e = new Entry(index, value);
    if (*at && (*at)->index_ == index) {
      Base* old = *at;
      e->next_ = old->next_;
      *at = e;
      if (tail_ == old) tail_ = e;
      delete old;
    } else {
      e->next_ = *at;
      *at = e;
      if (!e->next_) tail_ = e;
      ++count_;
    }
    if (head_ == e) firstIndex_ = index;
    if (tail_ == e && nextIndex_ <= index) nextIndex_ = std::uint8_t(index + 1);
    return e;
  }

  template <class Notify>
  void enq(Entity& owner, Value const& value, Notify&& notify) {
    if (head_) normalise();
    std::uint8_t index = nextIndex_;
    add(index, value);
    owner.versionInc();
    notify(index);
  }

  template <class Notify>
  Value deq(Entity& owner, Notify&& notify) {
    if (!head_) return Value();
    // The removed entry's own index: firstIndex may have been set apart from the head.
    std::uint8_t index = head_->index_;
    Value v = unlinkHead();
    owner.versionInc();
    notify(index);
    return v;
  }

  // xIs(index, value): an absent index is linked in; a present one is overwritten and counted,
  // except that an equal value under an index below the number of entries changes nothing.
  template <class Notify>
  void set(Entity& owner, std::uint8_t index, Value const& value, Notify&& notify) {
    Base* e = head_ && head_->index_ == index   ? head_
              : tail_ && tail_->index_ == index ? tail_
                                                : find(index);
    if (!e) {
      add(index, value);
    } else {
      owner.accessCountInc();
      if (index < count_ && e->value_ == value) return;
      e->value_ = value;
    }
    owner.versionInc();
    notify(index);
  }

  template <class Notify>
  Value del(Entity& owner, std::uint8_t index, Notify&& notify) {
    if (!head_) return Value();
    // Found by the entries' own indexes, not by firstIndex, which a replica may have set apart.
    Base* prev = nullptr;
    Base* e = head_;
    while (e && e->index_ != index) {
      prev = e;
      e = e->next_;
    }
    if (!e) return Value();
    if (!prev) {
      Value v = unlinkHead();
      owner.versionInc();
      notify(index);
      return v;
    }
    return remove(owner, prev, e, notify);
  }

  template <class Notify>
  Value del(Entity& owner, Iterator& it, Notify&& notify) {
    Base* target = it.pos_;
    if (!target) return Value();
    it.pos_ = target->next_;
    if (target == head_) {
      std::uint8_t index = target->index_;
      Value v = unlinkHead();
      owner.versionInc();
      notify(index);
      return v;
    }
    Base* prev = head_;
    while (prev && prev->next_ != target) prev = prev->next_;
    if (!prev) return Value();
    return remove(owner, prev, target, notify);
  }

  template <class DelIter>
  void delAll(DelIter&& delIter) {
    while (head_) {
      Iterator it(head_);
      delIter(it);
    }
  }

 private:
  // When the tail's index is not below nextIndex, nextIndex follows the tail.
  void normalise() noexcept {
    if (tail_ && tail_->index_ >= nextIndex_) nextIndex_ = std::uint8_t(tail_->index_ + 1);
  }

  Base* find(std::uint8_t index) const noexcept {
    for (Base* e = head_; e; e = e->next_)
      if (e->index_ == index) return e;
    return nullptr;
  }

  Value unlinkHead() {
    Base* e = head_;
    head_ = e->next_;
    --count_;
    if (!head_) {
      tail_ = nullptr;
      firstIndex_ = nextIndex_;
    } else {
      firstIndex_ = head_->index_;
      normalise();
    }
    Value v = e->value_;
    delete e;
    return v;
  }

  template <class Notify>
  Value remove(Entity& owner, Base* prev, Base* e, Notify& notify) {
    std::uint8_t index = e->index_;
    prev->next_ = e->next_;
    if (tail_ == e) {
      tail_ = prev;
      nextIndex_ = std::uint8_t(prev->index_ + 1);
    }
    --count_;
    Value v = e->value_;
    delete e;
    owner.versionInc();
    notify(index);
    return v;
  }

  Base* head_ = nullptr;
  Base* tail_ = nullptr;
  std::uint8_t firstIndex_ = 0;
  std::uint8_t nextIndex_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace Zel
