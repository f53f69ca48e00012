#include "backend/storage.h"

namespace zeph::backend {

std::unique_ptr<Storage> OpenPostgresStorage(const std::string&, int) {
    throw StorageError("PostgreSQL storage is not built yet");
}

}  // namespace zeph::backend
