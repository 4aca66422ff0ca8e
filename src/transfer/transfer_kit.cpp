// Engine selection for a transfer request.
#include "transfer/transfer_kit.h"

namespace korvelt {

KitProtocol ProtocolForCommand(int commandCode) {
  switch ((commandCode + 1) / 2) {
    case 1: return KitProtocol::kXmodemCrc;
    case 2: return KitProtocol::kXmodem1K;
    case 3: return KitProtocol::kXmodem1KG;
    case 4: return KitProtocol::kYmodem;
    case 5: return KitProtocol::kYmodemG;
    default: return KitProtocol::kZmodem;
  }
}

std::unique_ptr<TransferEngine> MakeTransferEngine(const TransferRequest& request, FileSink& sink, FileSource& source,
                                                   TransferCallbacks& callbacks) {
  std::unique_ptr<TransferEngine> engine;
  if (request.protocol == KitProtocol::kZmodem) {
    if (request.upload)
      engine = std::make_unique<ZmodemSender>(source, request.zmodem, request.timing, callbacks);
    else
      engine = std::make_unique<ZmodemReceiver>(sink, request.zmodem, request.timing, callbacks);
  } else {
    const XmodemVariant variant = XmodemVariantOf(request.protocol);
    if (request.upload) {
      engine = std::make_unique<XmodemSender>(source, variant, request.timing, callbacks);
    } else {
      const std::string fileName = request.files.empty() ? std::string() : request.files.front();
      engine = std::make_unique<XmodemReceiver>(sink, variant, fileName, request.timing, callbacks);
    }
  }
  engine->SetLine(request.line);
  return engine;
}

int RunKitTransfer(const TransferRequest& request, TransferLine& line, const Clock& clock,
                   TransferCallbacks& callbacks) {
  DirectorySink sink(request.receiveDirectory);
  DiskFileList source(request.upload ? request.files : std::vector<std::string>{});
  auto engine = MakeTransferEngine(request, sink, source, callbacks);
  return RunTransferEngine(*engine, line, clock, callbacks);
}

}  // namespace korvelt
