// The plug-in's entry: UseAdapter with the binder that picks the white or the
// black balance adapter by the identifier it is given.
#include "bb_adapter.h"
#include "kvi/cam/adapter_binder.h"
#include "wb_adapter.h"

class CBalanceAdapterBinder : public kvi::cam::CAdapterBinder, public kvi::cam::IAdapterBinder {
 public:
  bool Bind(const kvi::cam::tCameraInterfaceSet& in, kvi::cam::tCameraInterfaceSet& out,
            std::uint32_t adapterId) override {
    if (adapterId == kWhite) SetCurrentFactory(white_);
    else if (adapterId == kBlack) SetCurrentFactory(black_);
    else return false;
    return BindWithCurrentFactory(in, out);
  }
  void Release() override { delete this; }

  static constexpr std::uint32_t kWhite = 9;
  static constexpr std::uint32_t kBlack = 10;

 private:
  std::shared_ptr<kvi::cam::IAdapterFactory> white_ =
      std::make_shared<kvi::cam::CBasicAdapterFactory<kvi::cam::CWBalanceAdapter>>();
  std::shared_ptr<kvi::cam::IAdapterFactory> black_ =
      std::make_shared<kvi::cam::CBasicAdapterFactory<kvi::cam::CBBalanceAdapter>>();
};

extern "C" __attribute__((visibility("default"))) kvi::cam::IAdapterBinder* UseAdapter() {
  return new CBalanceAdapterBinder();
}
