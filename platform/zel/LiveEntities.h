// The live entities of one type, found by name (an entity type's `findByName`): each is listed from
// its construction to its destruction, so a finder never meets one that has gone. Such entities are
// few and made rarely; a list will do.
#pragma once

#include <zel/Export.h>
#include <zel/String8.h>

#include <mutex>
#include <vector>

namespace Zel {

class Entity;

class ZEL_EXPORT LiveEntities {
 public:
  // A member of the entity: lists it while the member lives.
  class ZEL_EXPORT Entry {
   public:
    Entry(LiveEntities& live, Entity* entity);
    Entry(Entry const&) = delete;
    Entry& operator=(Entry const&) = delete;
    ~Entry();

   private:
    LiveEntities& live_;
    Entity* const entity_;
  };

  // The live entity of that name, the most recently made when several share it; null when none.
  Entity* find(String8 const& name) const noexcept;

 private:
  mutable std::mutex mutex_;
  std::vector<Entity*> list_;
};

}  // namespace Zel
