// COPtr: the intrusive smart pointer through which reference-counted objects of the host
// and the dialog library are held (each side adds and releases its own references), and
// CCachedValue, a value with a flag telling whether it is still valid.
#pragma once

#include <cstddef>
#include <type_traits>

namespace vl40::host {

template <typename T>
class COPtr {
 public:
  COPtr() = default;
  COPtr(T* object) : object_(object) { AddRef(); }  // NOLINT: converts like a raw pointer
  COPtr(const COPtr& other) : object_(other.object_) { AddRef(); }
  // From a holder of a derived class.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  COPtr(const COPtr<U>& other) : object_(other.get()) {  // NOLINT: converts like a raw pointer
    AddRef();
  }
  ~COPtr() {
    if (object_ != nullptr) object_->Release();
  }

  COPtr& operator=(const COPtr& other) { return *this = other.object_; }
  // The new object gets its reference before the old one loses its own: the new object
  // may be alive only through the old one (p = p->parent), and releasing first would
  // destroy it before it is held. The same object again changes nothing.
  COPtr& operator=(T* object) {
    if (object == object_) return *this;
    if (object != nullptr) object->AddRef();
    T* const old = object_;
    object_ = object;
    if (old != nullptr) old->Release();
    return *this;
  }

  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  bool IsNull() const { return object_ == nullptr; }
  bool IsNotNull() const { return object_ != nullptr; }
  T* get() const { return object_; }

 private:
  void AddRef() {
    if (object_ != nullptr) object_->AddRef();
  }

  T* object_ = nullptr;
};

template <typename T>
bool operator==(const COPtr<T>& a, const COPtr<T>& b) {
  return a.get() == b.get();
}

// A cached value: empty construction leaves it invalid; a value makes it valid until
// Invalidate.
template <typename T>
class CCachedValue {
 public:
  CCachedValue() = default;
  CCachedValue(const T& value) : value_(value), valid_(true) {}  // NOLINT: a value converts
  CCachedValue& operator=(const T& value) {
    value_ = value;
    valid_ = true;
    return *this;
  }
  void Invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }
  operator T&() { return value_; }  // NOLINT: reads like the value
  operator const T&() const { return value_; }

 private:
  T value_{};
  bool valid_ = false;
};

}  // namespace vl40::host
