#pragma once

#include "native/pipe_client.h"

namespace corvane::native {

// Connects to the Unix-domain socket that stands for a named pipe.
class UnixPipeConnector final : public PipeConnector {
 public:
  PipeOpenResult Open(const std::string &path, std::unique_ptr<PipeClientConnection> &connection,
                      ErrorCode &error) override;
};

}  // namespace corvane::native
