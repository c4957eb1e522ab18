// Collections of reference-counted objects as the host passes them: IEnumerator (a
// forward walk), IList (counted, indexed, growable) and CDInMemoryLinkedList, the list a
// document keeps its items in.
#pragma once

#include <cstddef>
#include <vector>

#include "dialogs/objects/co_ptr.h"
#include "dialogs/objects/ref_count.h"

namespace vl40::host {

template <typename T>
class IEnumerator : public virtual IRefCountObject {
 public:
  // Steps to the next object; false at the end (Current is then null).
  virtual bool MoveNext() = 0;
  virtual COPtr<T> Current() const = 0;
  // Back to before the first object.
  virtual void Reset() = 0;
};

template <typename T>
class IList : public virtual IRefCountObject {
 public:
  virtual size_t Count() const = 0;
  // Null outside the list.
  virtual COPtr<T> GetAt(size_t index) const = 0;
  virtual void Add(const COPtr<T>& item) = 0;
  virtual bool RemoveAt(size_t index) = 0;
  // Walks the list as it is when the walk starts.
  virtual COPtr<IEnumerator<T>> GetEnumerator() const = 0;
};

// Walks a snapshot of objects.
template <typename T>
class CDVectorEnumerator final : public IEnumerator<T>, public CRefCountObject {
 public:
  explicit CDVectorEnumerator(std::vector<COPtr<T>> items) : items_(std::move(items)) {}
  bool MoveNext() override {
    if (next_ >= items_.size()) {
      current_ = COPtr<T>();
      return false;
    }
    current_ = items_[next_++];
    return true;
  }
  COPtr<T> Current() const override { return current_; }
  void Reset() override {
    next_ = 0;
    current_ = COPtr<T>();
  }

 private:
  std::vector<COPtr<T>> items_;
  size_t next_ = 0;
  COPtr<T> current_;
};

template <typename T>
class CDInMemoryLinkedList final : public IList<T>, public CRefCountObject {
 public:
  size_t Count() const override { return items_.size(); }
  COPtr<T> GetAt(size_t index) const override {
    return index < items_.size() ? items_[index] : COPtr<T>();
  }
  void Add(const COPtr<T>& item) override { items_.push_back(item); }
  bool RemoveAt(size_t index) override {
    if (index >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  COPtr<IEnumerator<T>> GetEnumerator() const override {
    return COPtr<IEnumerator<T>>(new CDVectorEnumerator<T>(items_));
  }

 private:
  std::vector<COPtr<T>> items_;
};

}  // namespace vl40::host
