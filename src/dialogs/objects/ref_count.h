// Reference counting of the host's shared objects: business objects, lists, dialogs. An
// object starts with no reference; each holder (a COPtr) adds one and releases it, and the
// object deletes itself when the last one goes.
#pragma once

#include <atomic>

namespace vl40::host {

class IRefCountObject {
 public:
  virtual long AddRef() = 0;
  // Deletes the object when the count reaches 0; returns the count left.
  virtual long Release() = 0;

 protected:
  virtual ~IRefCountObject() = default;
};

class CRefCountObject : public virtual IRefCountObject {
 public:
  CRefCountObject() = default;
  // A copy is a new object: it has no holders of its own yet.
  CRefCountObject(const CRefCountObject&) : IRefCountObject() {}
  CRefCountObject& operator=(const CRefCountObject&) { return *this; }

  long AddRef() override { return ++references_; }
  long Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~CRefCountObject() override = default;

 private:
  std::atomic<long> references_{0};
};

}  // namespace vl40::host
