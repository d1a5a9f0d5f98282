/*
 * Keeps objects in a map keyed by handle, with handles from a counter that Add advances. Clear
 * drops the objects but keeps the counter, so later handles are still new, while Restart also sets
 * it back to 1. Match walks the map in ascending key order, which is creation order.
 */
#include "core/objects.h"

namespace vexa::modules {

CK_OBJECT_HANDLE ObjectStore::Add(Object object) {
  object.handle = next_++;
  const CK_OBJECT_HANDLE handle = object.handle;
  objects_.emplace(handle, std::move(object));
  return handle;
}

Object *ObjectStore::Find(CK_OBJECT_HANDLE handle) {
  auto found = objects_.find(handle);
  return found == objects_.end() ? nullptr : &found->second;
}

void ObjectStore::Remove(CK_OBJECT_HANDLE handle) { objects_.erase(handle); }

void ObjectStore::RemoveIf(const std::function<bool(const Object &)> &predicate) {
  std::erase_if(objects_, [&predicate](const auto &entry) { return predicate(entry.second); });
}

void ObjectStore::Clear() { objects_.clear(); }

void ObjectStore::Restart() {
  objects_.clear();
  next_ = 1;
}

std::vector<CK_OBJECT_HANDLE> ObjectStore::Match(
    const Attributes &pattern, const std::function<bool(const Object &)> &accept) const {
  std::vector<CK_OBJECT_HANDLE> handles;
  for (const auto &[handle, object] : objects_) {
    if (accept(object) && object.attributes.Matches(pattern)) handles.push_back(handle);
  }
  return handles;
}

}  // namespace vexa::modules
