// Settings and observations of device models that the core model does not know: each model
// keeps its own type here, so adding a device adds no member to BootSpec or BootResult.
//   struct DiskSet { ... };                 // in the device model's own header
//   Spec.Parts.Get<DiskSet>().Disks.push_back(...);         // the scenario reader fills it
//   if (const DiskSet* D = Spec.Parts.Find<DiskSet>()) ...  // the platform reads it
//   Result.Parts.Get<DiskContents>() = ...;   // the model's observations, for its report section
#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace emu::board {

class PartStore {
public:
  PartStore() = default;
  PartStore(const PartStore& Other) { *this = Other; }
  PartStore& operator=(const PartStore& Other) {
    if (this != &Other) {
      mParts.clear();
      for (const auto& [Type, Part] : Other.mParts) {
        mParts.emplace(Type, Part->Clone());
      }
    }
    return *this;
  }
  PartStore(PartStore&&) = default;
  PartStore& operator=(PartStore&&) = default;

  // The part of type T, made with its default settings on first use.
  template <class T>
  T& Get() {
    auto Found = mParts.find(typeid(T));
    if (Found == mParts.end()) {
      Found = mParts.emplace(typeid(T), std::make_unique<Holder<T>>()).first;
    }
    return static_cast<Holder<T>&>(*Found->second).Value;
  }
  // The part of type T, or nullptr when the scenario never set it.
  template <class T>
  const T* Find() const {
    auto Found = mParts.find(typeid(T));
    return Found == mParts.end() ? nullptr : &static_cast<const Holder<T>&>(*Found->second).Value;
  }

private:
  struct Part {
    virtual ~Part() = default;
    virtual std::unique_ptr<Part> Clone() const = 0;
  };
  template <class T>
  struct Holder final : Part {
    T Value{};
    std::unique_ptr<Part> Clone() const override { return std::make_unique<Holder>(*this); }
  };
  std::map<std::type_index, std::unique_ptr<Part>> mParts;
};

} // namespace emu::board
