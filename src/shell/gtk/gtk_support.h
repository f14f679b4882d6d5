#pragma once
// Small pieces every part of the GTK shell uses: owning GLib pointers, the hop onto the main
// thread and the program icon.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace kitefin {

extern const unsigned char kProgramIconPng[];
extern const std::size_t kProgramIconPngSize;

namespace gtk {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Runs `work` on the GTK main thread, after everything queued before it.
inline void post_to_main(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

inline GObjectPtr<GdkPixbuf> program_icon() {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(kProgramIconPng, kProgramIconPngSize, nullptr));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
}

}  // namespace gtk
}  // namespace kitefin
