#include "plugin/settings_store.h"

#include <atomic>
#include <thread>

namespace qhtml {

namespace {

// A spin lock rather than std::mutex: it needs no threading runtime on any
// target, and it is only ever held to copy or swap one pointer, or for one
// settings function and the tags it makes.
class SpinLock {
public:
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class Locked {
public:
    explicit Locked(SpinLock& lock) : lock_(lock) { lock_.lock(); }
    ~Locked() { lock_.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SpinLock& lock_;
};

struct Store {
    SpinLock lock;
    SettingsSnapshot current = std::make_shared<const PreparedSettings>(ConversionSettings::loadTime());
};

Store& ProcessStore() {
    static Store instance;
    return instance;
}

}  // namespace

SettingsSnapshot CurrentSettings() {
    Store& s = ProcessStore();
    const Locked guard(s.lock);
    return s.current;
}

void ChangeSettings(const std::function<void(ConversionSettings&)>& change) {
    Store& s = ProcessStore();
    const Locked guard(s.lock);
    ConversionSettings next = s.current->settings;
    change(next);
    s.current = std::make_shared<const PreparedSettings>(std::move(next));
}

}  // namespace qhtml
