#include "webhost/gtk/custom_message_poster.h"

#include <deque>
#include <mutex>
#include <utility>

namespace atl_web_core {

// A message, or a task when task is set.
struct GtkCustomMessagePoster::Item {
  UiDeck::InstallStatus status = UiDeck::kInstallProgress;
  std::int32_t value = 0;
  std::function<void()> task;
};

// Shared with every scheduled delivery, so that a delivery that runs after
// the poster is gone finds it closed instead of freed.
struct GtkCustomMessagePoster::Shared {
  std::mutex lock;
  std::deque<Item> queue;
  bool deliveryScheduled = false;
  bool closed = false;
  std::shared_ptr<Handler> handler;
  GMainContext* context = nullptr;
};

GtkCustomMessagePoster::GtkCustomMessagePoster(Handler handler, GMainContext* context)
    : m_shared(std::make_shared<Shared>()) {
  m_shared->handler = std::make_shared<Handler>(std::move(handler));
  m_shared->context = context != nullptr ? g_main_context_ref(context) : nullptr;
}

GtkCustomMessagePoster::~GtkCustomMessagePoster() {
  Close();
  std::lock_guard<std::mutex> guard(m_shared->lock);
  if (m_shared->context != nullptr) g_main_context_unref(m_shared->context);
  m_shared->context = nullptr;
}

bool GtkCustomMessagePoster::PostCustomMessage(UiDeck::InstallStatus status, std::int32_t value) {
  return Post({status, value, nullptr});
}

bool GtkCustomMessagePoster::PostTask(std::function<void()> task) {
  return Post({UiDeck::kInstallProgress, 0, std::move(task)});
}

bool GtkCustomMessagePoster::Post(Item item) {
  GSource* source = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    if (m_shared->closed) return false;
    m_shared->queue.push_back(std::move(item));
    if (m_shared->deliveryScheduled) return true;
    m_shared->deliveryScheduled = true;
    // An idle source rather than g_main_context_invoke: invoke would run the
    // handler at once when the poster is the user-interface thread itself,
    // ahead of everything already queued in the loop.
    source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source, &GtkCustomMessagePoster::Deliver, new std::shared_ptr<Shared>(m_shared),
        [](gpointer shared) { delete static_cast<std::shared_ptr<Shared>*>(shared); });
    g_source_attach(source, m_shared->context);
  }
  g_source_unref(source);
  return true;
}

gboolean GtkCustomMessagePoster::Deliver(gpointer data) {
  Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
  // One message at a time, never two handlers at once: messages posted
  // while a handler runs (even one that runs a nested loop) wait for it.
  for (;;) {
    Item item;
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard<std::mutex> guard(shared.lock);
      if (shared.closed || shared.queue.empty()) {
        shared.deliveryScheduled = false;
        return G_SOURCE_REMOVE;
      }
      item = std::move(shared.queue.front());
      shared.queue.pop_front();
      handler = shared.handler;
    }
    if (item.task) {
      item.task();
    } else if (*handler) {
      (*handler)(item.status, item.value);
    }
  }
}

void GtkCustomMessagePoster::Close() {
  std::shared_ptr<Handler> handler;  // released outside the lock
  std::lock_guard<std::mutex> guard(m_shared->lock);
  m_shared->closed = true;
  m_shared->queue.clear();
  handler = std::move(m_shared->handler);
  m_shared->handler = std::make_shared<Handler>();
}

}  // namespace atl_web_core
