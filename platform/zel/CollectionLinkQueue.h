// The 8-bit-indexed queue of a generated entity (`groupAddr : queue EthAddr;`): a singly linked list
// of values, each under an index, with the two indexes firstIndex (the head's) and nextIndex (the
// one the next appended entry takes), published as the companion attribute xMetadata.
//
// Indexes are unsigned 8-bit and wrap. At most 255 entries: an append whose index + 1 would reach
// firstIndex raises "linkqueue index space full". Appending and removing at the ends and reaching
// the head or the tail by index are constant time; any other index is found by walking.
//
// Iterators stay valid whatever happens to the queue, as those of the maps do: an iterator whose
// entry is removed (by index, by dequeueing or through another iterator) moves on to the entry that
// followed it and its next ++ stays there; del(iterator&) leaves its own iterator on the following
// entry, ready to use; an entry replaced under its index takes its iterators with it; destroying the
// queue turns its iterators into end iterators.
#pragma once

#include <zel/Collection.h>
#include <zel/MapTraits.h>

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

  // Walks from head to tail. An iterator on an entry is linked into its queue, which moves it when
  // the entry goes; an end iterator costs nothing.
  class Iterator : Detail::CursorHook<Iterator> {
   public:
    Iterator() noexcept = default;
    Iterator(Iterator const& o) noexcept : queue_(o.queue_), pos_(o.pos_), pending_(o.pending_) { attach(); }
    Iterator& operator=(Iterator const& o) noexcept {
      if (this != &o) {
        detach();
        queue_ = o.queue_;
        pos_ = o.pos_;
        pending_ = o.pending_;
        attach();
      }
      return *this;
    }
    ~Iterator() { detach(); }

    Entry const& operator*() const noexcept { return *static_cast<Entry const*>(pos_); }
    Entry const* operator->() const noexcept { return static_cast<Entry const*>(pos_); }
    Iterator& operator++() noexcept {
      if (pending_)
        pending_ = false;
      else if (pos_)
        moveTo(pos_->next_);
      return *this;
    }
    bool operator==(Iterator const& o) const noexcept { return pos_ == o.pos_; }

   private:
    friend class LinkQueue;
    friend class Detail::CursorList<Iterator>;
    Iterator(LinkQueue const* queue, Base* p) noexcept : queue_(const_cast<LinkQueue*>(queue)), pos_(p) { attach(); }
    void attach() noexcept {
      if (pos_) queue_->cursors_.attach(this);
    }
    void detach() noexcept {
      if (pos_) queue_->cursors_.detach(this);
    }
    void moveTo(Base* p) noexcept {
      if (!p)
        detach();
      else if (!pos_)
        queue_->cursors_.attach(this);
      pos_ = p;
      if (!p) pending_ = false;
    }

    LinkQueue* queue_ = nullptr;
    Base* pos_ = nullptr;
    // The entry under the iterator went and pos_ already names the one after it.
    bool pending_ = false;
  };
  using IteratorConst = Iterator;

  LinkQueue() noexcept = default;
  LinkQueue(LinkQueue const&) = delete;
  LinkQueue& operator=(LinkQueue const&) = delete;
  // Entries are freed without notification.
  ~LinkQueue() {
    cursors_.forEach([](Iterator* c) { c->moveTo(nullptr); });
    for (Base* e = head_; e;) {
      Base* next = e->next_;
      delete e;
      e = next;
    }
  }

  std::uint8_t firstIndex() const noexcept { return firstIndex_; }
  std::uint8_t nextIndex() const noexcept { return nextIndex_; }
  std::uint32_t size() const noexcept { return count_; }
  Iterator begin() const noexcept { return Iterator(this, head_); }
  Iterator end() const noexcept { return Iterator(); }

  // The value under the index, or the default value.
  Value get(std::uint8_t index) const {
    Base const* e = lookup(index);
    return e ? e->value_ : Value();
  }

  bool contains(std::uint8_t index) const noexcept { return lookup(index) != nullptr; }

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
      cursors_.forEach([&](Iterator* c) {
        if (c->pos_ == old) c->pos_ = e;
      });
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
    Base* e = lookup(index);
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
    if (!target || it.queue_ != this) return Value();
    Base* prev = nullptr;
    if (target != head_) {
      prev = head_;
      while (prev && prev->next_ != target) prev = prev->next_;
      if (!prev) return Value();
    }
    // Every iterator on the entry moves on (the unlink below does it); this one is ready to use.
    it.moveTo(target->next_);
    it.pending_ = false;
    if (!prev) {
      std::uint8_t index = target->index_;
      Value v = unlinkHead();
      owner.versionInc();
      notify(index);
      return v;
    }
    return remove(owner, prev, target, notify);
  }

  // From the head, one entry at a time, as many times as there were entries: an observer that
  // enqueues on every removal, or an override that keeps the head, cannot make it run forever.
  template <class DelIter>
  void delAll(Entity& owner, DelIter&& delIter) {
    KeepAlive const hold(owner);  // an observer may drop the last reference to the owner
    for (std::uint32_t n = count_; n && head_; --n) {
      Iterator it(this, head_);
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

  // The head and the tail in constant time, any other index by walking.
  Base* lookup(std::uint8_t index) const noexcept {
    if (head_ && head_->index_ == index) return head_;
    if (tail_ && tail_->index_ == index) return tail_;
    return find(index);
  }

  // Before an entry is freed: its iterators move on to the entry after it.
  void release(Base* e) noexcept {
    if (cursors_.empty()) return;
    cursors_.forEach([&](Iterator* c) {
      if (c->pos_ == e) {
        c->moveTo(e->next_);
        c->pending_ = e->next_ != nullptr;
      }
    });
  }

  Value unlinkHead() {
    Base* e = head_;
    release(e);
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
    release(e);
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
  Detail::CursorList<Iterator> cursors_;
};

}  // namespace Zel
