#pragma once
// Owning references to GObjects, so no path forgets an unref.
#include <glib-object.h>

#include <utility>

namespace vorpin {

// G_CALLBACK is a macro, so a lambda with commas cannot go through it.
template <class Fn>
GCallback to_gcallback(Fn* fn) {
  return reinterpret_cast<GCallback>(fn);
}

template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) { GRef r; r.p_ = p; return r; }
  static GRef ref(T* p) { GRef r; r.p_ = p ? static_cast<T*>(g_object_ref(p)) : nullptr; return r; }
  GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~GRef() { if (p_) g_object_unref(p_); }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace vorpin
