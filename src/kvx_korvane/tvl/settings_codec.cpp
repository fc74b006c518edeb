#include "kvx_korvane/tvl/settings_codec.h"

#include <cryptopp/aes.h>
#include <cryptopp/hkdf.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <fmt/format.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace kvx_korvane::tvl {
namespace {

constexpr std::size_t nonce_size = 16;
constexpr std::size_t tag_size = 16;
static_assert(nonce_size + tag_size == settings_codec_reserved_bytes);
// Page 1 keeps the header bytes that SQLite reads before the key is known in clear:
// page size, file format versions, reserved-byte count and payload fractions.
constexpr std::size_t clear_header_begin = 16;
constexpr std::size_t clear_header_end = 24;
constexpr std::string_view mac_key_label = "kvx-korvane settings page check value";

using key_bytes = std::array<std::uint8_t, settings_codec_key_size>;

key_bytes derive_mac_key(codec_key key) {
    key_bytes mac_key{};
    CryptoPP::HKDF<CryptoPP::SHA256> hkdf;
    hkdf.DeriveKey(mac_key.data(), mac_key.size(), key.data(), key.size(), nullptr, 0,
                   reinterpret_cast<const CryptoPP::byte*>(mac_key_label.data()),
                   mac_key_label.size());
    return mac_key;
}

std::array<std::uint8_t, tag_size> check_value(std::span<const std::uint8_t> content,
                                               std::span<const std::uint8_t> nonce,
                                               std::uint32_t page_number, codec_key key) {
    const auto mac_key = derive_mac_key(key);
    CryptoPP::HMAC<CryptoPP::SHA256> mac(mac_key.data(), mac_key.size());
    const std::uint8_t number[4] = {
        static_cast<std::uint8_t>(page_number >> 24), static_cast<std::uint8_t>(page_number >> 16),
        static_cast<std::uint8_t>(page_number >> 8), static_cast<std::uint8_t>(page_number)};
    mac.Update(number, sizeof number);
    mac.Update(nonce.data(), nonce.size());
    mac.Update(content.data(), content.size());
    std::array<std::uint8_t, tag_size> tag{};
    mac.TruncatedFinal(tag.data(), tag.size());
    return tag;
}

// XORs the OFB key stream of (key, nonce, page number) over the page content, except
// over page 1's clear header bytes.
void apply_key_stream(std::span<std::uint8_t> content, std::span<const std::uint8_t> nonce,
                      std::uint32_t page_number, codec_key key) {
    std::array<std::uint8_t, nonce_size> iv{};
    std::memcpy(iv.data(), nonce.data(), nonce_size);
    for (int i = 0; i < 4; ++i) iv[nonce_size - 1 - i] ^= (page_number >> (8 * i)) & 0xFF;
    std::vector<std::uint8_t> stream(content.size(), 0);
    CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), iv.data());
    cipher.ProcessData(stream.data(), stream.data(), stream.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        const bool clear = page_number == 1 && i >= clear_header_begin && i < clear_header_end;
        if (!clear) content[i] ^= stream[i];
    }
}

// The page size recorded in a database header (bytes 16-17, big-endian, 1 = 65536),
// or 0 when it is not a valid SQLite page size.
std::uint32_t header_page_size(const std::uint8_t* header) {
    std::uint32_t size = (header[16] << 8) | header[17];
    if (size == 1) size = 65536;
    const bool power_of_two = size != 0 && (size & (size - 1)) == 0;
    return power_of_two && size >= 512 && size <= 65536 ? size : 0;
}

// ---- the VFS shim ------------------------------------------------------------------

struct key_state {
    key_bytes key{};
    std::uint32_t page_size = 0;  // 0: the file was empty when keyed; reads pass through
};

struct codec_file {
    sqlite3_file base;
    sqlite3_file* real;
    key_state* keyed;  // null: pass-through
    bool main_db;
};

codec_file* as_codec(sqlite3_file* file) {
    return reinterpret_cast<codec_file*>(file);
}
sqlite3_file* real_of(sqlite3_file* file) {
    return as_codec(file)->real;
}

int codec_close(sqlite3_file* file) {
    auto* codec = as_codec(file);
    delete codec->keyed;
    codec->keyed = nullptr;
    return codec->real->pMethods ? codec->real->pMethods->xClose(codec->real) : SQLITE_OK;
}

int read_keyed(codec_file* codec, std::uint8_t* out, int amount, sqlite3_int64 offset) {
    const auto page_size = codec->keyed->page_size;
    const codec_key key(codec->keyed->key);
    std::vector<std::uint8_t> page(page_size);
    int result = SQLITE_OK;
    for (sqlite3_int64 done = 0; done < amount;) {
        const sqlite3_int64 position = offset + done;
        const auto page_index = position / page_size;
        const auto page_offset = static_cast<std::size_t>(position % page_size);
        const auto length = std::min<sqlite3_int64>(amount - done, page_size - page_offset);
        const int rc = codec->real->pMethods->xRead(codec->real, page.data(), page_size,
                                                    page_index * page_size);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            std::memset(out + done, 0, static_cast<std::size_t>(length));  // past the end
            result = rc;
        } else if (rc != SQLITE_OK) {
            return rc;
        } else if (!decrypt_settings_page(page, static_cast<std::uint32_t>(page_index + 1), key)) {
            return SQLITE_IOERR_DATA;
        } else {
            std::memcpy(out + done, page.data() + page_offset, static_cast<std::size_t>(length));
        }
        done += length;
    }
    return result;
}

int codec_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    auto* codec = as_codec(file);
    if (codec->keyed && codec->keyed->page_size != 0) {
        return read_keyed(codec, static_cast<std::uint8_t*>(out), amount, offset);
    }
    return codec->real->pMethods->xRead(codec->real, out, amount, offset);
}

int codec_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    // The codec only reads: encrypted databases are written by the conversion tool.
    if (as_codec(file)->keyed) return SQLITE_READONLY;
    return real_of(file)->pMethods->xWrite(real_of(file), data, amount, offset);
}

int codec_truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (as_codec(file)->keyed) return SQLITE_READONLY;
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}

int codec_sync(sqlite3_file* f, int flags) {
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int codec_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int codec_lock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int codec_unlock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int codec_check_reserved_lock(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int codec_file_control(sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int codec_sector_size(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int codec_device_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int codec_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    const auto* m = real_of(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmMap(real_of(f), region, size, extend, out) : SQLITE_IOERR;
}
int codec_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    const auto* m = real_of(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(real_of(f), offset, n, flags) : SQLITE_IOERR;
}
void codec_shm_barrier(sqlite3_file* f) {
    if (real_of(f)->pMethods->iVersion >= 2) real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int codec_shm_unmap(sqlite3_file* f, int remove) {
    const auto* m = real_of(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(real_of(f), remove) : SQLITE_OK;
}
int codec_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    const auto* m = real_of(f)->pMethods;
    // Mapped pages would bypass decryption: keyed files are always read with xRead.
    if (as_codec(f)->keyed || m->iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return m->xFetch(real_of(f), offset, amount, out);
}
int codec_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    const auto* m = real_of(f)->pMethods;
    if (as_codec(f)->keyed || m->iVersion < 3) return SQLITE_OK;
    return m->xUnfetch(real_of(f), offset, page);
}

const sqlite3_io_methods codec_io_methods = {
    3,
    codec_close,
    codec_read,
    codec_write,
    codec_truncate,
    codec_sync,
    codec_file_size,
    codec_lock,
    codec_unlock,
    codec_check_reserved_lock,
    codec_file_control,
    codec_sector_size,
    codec_device_characteristics,
    codec_shm_map,
    codec_shm_lock,
    codec_shm_barrier,
    codec_shm_unmap,
    codec_fetch,
    codec_unfetch,
};

int codec_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
               int* out_flags) {
    auto* codec = as_codec(file);
    auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    codec->real = reinterpret_cast<sqlite3_file*>(codec + 1);
    codec->keyed = nullptr;
    codec->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = real->xOpen(real, name, codec->real, flags, out_flags);
    codec->base.pMethods = codec->real->pMethods ? &codec_io_methods : nullptr;
    return rc;
}

sqlite3_vfs* real_from(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}
int codec_delete(sqlite3_vfs* v, const char* name, int sync) {
    return real_from(v)->xDelete(real_from(v), name, sync);
}
int codec_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return real_from(v)->xAccess(real_from(v), name, flags, out);
}
int codec_full_pathname(sqlite3_vfs* v, const char* name, int size, char* out) {
    return real_from(v)->xFullPathname(real_from(v), name, size, out);
}
void* codec_dl_open(sqlite3_vfs* v, const char* name) {
    return real_from(v)->xDlOpen(real_from(v), name);
}
void codec_dl_error(sqlite3_vfs* v, int size, char* out) {
    real_from(v)->xDlError(real_from(v), size, out);
}
void (*codec_dl_sym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
    return real_from(v)->xDlSym(real_from(v), handle, symbol);
}
void codec_dl_close(sqlite3_vfs* v, void* handle) {
    real_from(v)->xDlClose(real_from(v), handle);
}
int codec_randomness(sqlite3_vfs* v, int size, char* out) {
    return real_from(v)->xRandomness(real_from(v), size, out);
}
int codec_sleep(sqlite3_vfs* v, int microseconds) {
    return real_from(v)->xSleep(real_from(v), microseconds);
}
int codec_current_time(sqlite3_vfs* v, double* out) {
    return real_from(v)->xCurrentTime(real_from(v), out);
}
int codec_get_last_error(sqlite3_vfs* v, int size, char* out) {
    return real_from(v)->xGetLastError(real_from(v), size, out);
}
int codec_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
    return real_from(v)->xCurrentTimeInt64(real_from(v), out);
}

sqlite3_vfs codec_vfs{};

// Reads the raw header and page 1 of the file and checks page 1 with `key`.
int verify_key(codec_file* codec, codec_key key, std::uint32_t& page_size) {
    sqlite3_int64 file_size = 0;
    if (int rc = codec->real->pMethods->xFileSize(codec->real, &file_size); rc != SQLITE_OK) {
        return rc;
    }
    page_size = 0;
    if (file_size == 0) return SQLITE_OK;  // an empty database: nothing to check yet
    std::uint8_t header[100] = {};
    if (file_size < static_cast<sqlite3_int64>(sizeof header) ||
        codec->real->pMethods->xRead(codec->real, header, sizeof header, 0) != SQLITE_OK) {
        return SQLITE_NOTADB;
    }
    page_size = header_page_size(header);
    if (page_size == 0 || header[20] != settings_codec_reserved_bytes || file_size < page_size) {
        return SQLITE_NOTADB;
    }
    std::vector<std::uint8_t> page(page_size);
    if (codec->real->pMethods->xRead(codec->real, page.data(), page_size, 0) != SQLITE_OK) {
        return SQLITE_IOERR_READ;
    }
    return decrypt_settings_page(page, 1, key) ? SQLITE_OK : SQLITE_NOTADB;
}

std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("Cannot read {}", path.string()));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error(fmt::format("Cannot write {}", path.string()));
}

// The page size of a whole database image, checked against its length.
std::uint32_t checked_page_size(const std::vector<std::uint8_t>& image,
                                const std::filesystem::path& path) {
    const auto page_size = image.size() >= 100 ? header_page_size(image.data()) : 0;
    if (page_size == 0 || image.size() % page_size != 0) {
        throw std::runtime_error(fmt::format("{} is not an SQLite database", path.string()));
    }
    if (image[20] != settings_codec_reserved_bytes) {
        throw std::runtime_error(fmt::format("{} does not have {} reserved bytes per page",
                                             path.string(), settings_codec_reserved_bytes));
    }
    return page_size;
}

}  // namespace

void encrypt_settings_page(std::span<std::uint8_t> page, std::uint32_t page_number, codec_key key) {
    const auto content = page.first(page.size() - settings_codec_reserved_bytes);
    const auto nonce = page.subspan(content.size(), nonce_size);
    const auto tag = page.subspan(content.size() + nonce_size, tag_size);
    thread_local CryptoPP::AutoSeededRandomPool random;
    random.GenerateBlock(nonce.data(), nonce.size());
    apply_key_stream(content, nonce, page_number, key);
    const auto check = check_value(content, nonce, page_number, key);
    std::memcpy(tag.data(), check.data(), tag_size);
}

bool decrypt_settings_page(std::span<std::uint8_t> page, std::uint32_t page_number, codec_key key) {
    if (page.size() <= settings_codec_reserved_bytes) return false;
    const auto content = page.first(page.size() - settings_codec_reserved_bytes);
    const auto nonce = page.subspan(content.size(), nonce_size);
    const auto tag = page.subspan(content.size() + nonce_size, tag_size);
    const auto expected = check_value(content, nonce, page_number, key);
    if (!CryptoPP::VerifyBufsEqual(expected.data(), tag.data(), tag_size)) return false;
    apply_key_stream(content, nonce, page_number, key);
    return true;
}

void register_settings_codec() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        codec_vfs.iVersion = std::min(real->iVersion, 2);
        codec_vfs.szOsFile = static_cast<int>(sizeof(codec_file)) + real->szOsFile;
        codec_vfs.mxPathname = real->mxPathname;
        codec_vfs.zName = "kvx_settings_codec";
        codec_vfs.pAppData = real;
        codec_vfs.xOpen = codec_open;
        codec_vfs.xDelete = codec_delete;
        codec_vfs.xAccess = codec_access;
        codec_vfs.xFullPathname = codec_full_pathname;
        codec_vfs.xDlOpen = codec_dl_open;
        codec_vfs.xDlError = codec_dl_error;
        codec_vfs.xDlSym = codec_dl_sym;
        codec_vfs.xDlClose = codec_dl_close;
        codec_vfs.xRandomness = codec_randomness;
        codec_vfs.xSleep = codec_sleep;
        codec_vfs.xCurrentTime = codec_current_time;
        codec_vfs.xGetLastError = codec_get_last_error;
        codec_vfs.xCurrentTimeInt64 = codec_current_time_int64;
        sqlite3_vfs_register(&codec_vfs, 1);
    });
}

int settings_codec_key(sqlite3* db, const char* schema, const void* key, int key_length,
                       const char* cipher) {
    if (cipher != nullptr && settings_codec_cipher != cipher) return SQLITE_ERROR;
    if (key == nullptr || key_length != settings_codec_key_size) return SQLITE_ERROR;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, schema ? schema : "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        file == nullptr || file->pMethods != &codec_io_methods) {
        return SQLITE_MISUSE;
    }
    auto* codec = as_codec(file);
    if (!codec->main_db) return SQLITE_MISUSE;
    auto state = std::make_unique<key_state>();
    std::memcpy(state->key.data(), key, settings_codec_key_size);
    if (int rc = verify_key(codec, codec_key(state->key), state->page_size); rc != SQLITE_OK) {
        return rc;
    }
    delete codec->keyed;
    codec->keyed = state.release();
    return SQLITE_OK;
}

void encrypt_settings_file(const std::filesystem::path& plain, const std::filesystem::path& out,
                           codec_key key) {
    auto image = read_whole_file(plain);
    const auto page_size = checked_page_size(image, plain);
    // Rollback-journal mode: a WAL file beside the database would not be encrypted.
    image[18] = std::min<std::uint8_t>(image[18], 1);
    image[19] = std::min<std::uint8_t>(image[19], 1);
    for (std::size_t offset = 0; offset < image.size(); offset += page_size) {
        encrypt_settings_page(std::span(image).subspan(offset, page_size),
                              static_cast<std::uint32_t>(offset / page_size + 1), key);
    }
    write_whole_file(out, image);
}

void decrypt_settings_file(const std::filesystem::path& encrypted, const std::filesystem::path& out,
                           codec_key key) {
    auto image = read_whole_file(encrypted);
    const auto page_size = checked_page_size(image, encrypted);
    for (std::size_t offset = 0; offset < image.size(); offset += page_size) {
        auto page = std::span(image).subspan(offset, page_size);
        const auto number = static_cast<std::uint32_t>(offset / page_size + 1);
        if (!decrypt_settings_page(page, number, key)) {
            throw std::runtime_error(
                number == 1
                    ? "Failed to decrypt database: wrong key or not an encrypted database"
                    : fmt::format("Failed to decrypt database: page {} is damaged", number));
        }
        std::fill(page.end() - settings_codec_reserved_bytes, page.end(), 0);
    }
    write_whole_file(out, image);
}

}  // namespace kvx_korvane::tvl
