#include "traffic/tmcmessagemanager.h"

#include <new>

namespace {

class UnopenedTmcMessageManager final : public ITmcMessageManager {
public:
    bool open(const std::u16string&, const std::u16string&, const TmcEngineHolder&, std::uint32_t) override
    {
        return false;
    }
    bool openWith(const std::u16string&, const std::u16string&, const BlockCacheHandle&) override
    {
        return false;
    }
    void close() override { }
    bool processMessage(const TmcRawMessage&) override { return false; }
    void announceAll() override { }
    void refreshAll() override { }
    TmcMessagePtr findByLocationAndEvent(std::uint32_t) override { return {}; }
};

} // namespace

TmcMessageManagerPtr CreateTmcMessageManager()
{
    return zeb::adopt<TmcMessageManagerPtr>(new (std::nothrow) UnopenedTmcMessageManager);
}
