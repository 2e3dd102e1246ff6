#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

namespace corvella::platform::gtk {

// One owned reference to a reference-counted toolkit object, given back when
// the owner goes. Not copyable: a second owner takes a reference of its own
// (`share`), so no count is ever given back twice or forgotten.
template <class T, void (*Unref)(T*)>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller holds (a new object, or one it took).
  static Owned adopt(T* object) { return Owned(object); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Owned() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference up without returning it (the caller now holds it).
  T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) Unref(object);
  }

 private:
  explicit Owned(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <class T>
void unref_object(T* object) {
  g_object_unref(object);
}

// A GObject (widgets, web views, the web context).
template <class T>
using ObjectRef = Owned<T, &unref_object<T>>;

// Takes a reference of our own to an object someone else owns.
template <class T>
ObjectRef<T> share_object(T* object) {
  return ObjectRef<T>::adopt(static_cast<T*>(g_object_ref(object)));
}

// Connects `handler` to `signal` of `instance`, handing it `data`, which the
// connection owns: it is deleted when the handler is disconnected or the
// instance goes. Handlers never get a pointer that another owner may free.
template <class Data>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<Data> data,
                     GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_data(
      instance, signal, handler, data.release(), [](gpointer p, GClosure*) { delete static_cast<Data*>(p); }, flags);
}

// A destroy notify for data handed to the toolkit as a `new Data`.
template <class Data>
void delete_boxed(gpointer data) {
  delete static_cast<Data*>(data);
}

}  // namespace corvella::platform::gtk
