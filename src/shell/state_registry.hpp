#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace shell {

// One managed object per type; the first registration of a type wins and
// objects stay until the process ends. Any thread.
class StateRegistry {
public:
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        bool added = objects_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
        if (added) order_.emplace_back(typeid(T));
        return added;
    }

    // The registered types, in the order they were registered.
    [[nodiscard]] std::vector<std::type_index> registration_order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }

    template <class T>
    [[nodiscard]] std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(std::type_index(typeid(T)));
        if (found == objects_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
    std::vector<std::type_index> order_;
};

}  // namespace shell
