// The one way wrappers come into being: std::make_shared<ClassCreator<T>>,
// which reaches T's protected constructor.
#pragma once

#include <memory>
#include <utility>

namespace {

template <typename T>
class ClassCreator : public T {
 public:
  template <typename... Args>
  explicit ClassCreator(Args&&... args) : T(std::forward<Args>(args)...) {}
};

template <typename T, typename... Args>
std::shared_ptr<T> Create(Args&&... args) {
  return std::make_shared<ClassCreator<T>>(std::forward<Args>(args)...);
}

}  // namespace
