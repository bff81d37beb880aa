/*
 * Unpacks a compound file in one pass of the constructor, after which the lookups only read what
 * it stored. The steps depend on their order: the header gives the sector size and count, with
 * which the FAT is assembled; the FAT links the directory's sectors; the directory gives the
 * root's streams and, in entry 0, the mini stream. A lookup by name finds a directory entry, and
 * its size decides whether its bytes are gathered from the file's sectors or from the mini stream.
 * Both ways follow their links through the same chain walk, which does the checking of ids and
 * cycles.
 */
#include "engine/compound_file.hpp"

#include <algorithm>
#include <utility>

#include "engine/values.hpp"

namespace tavrell {

void xls_damaged(const std::string& why) {
    throw Failure("The .xls workbook is damaged: " + why + ".");
}

namespace {

constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kEntryBytes = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint32_t kLastRegular = 0xFFFFFFF9;  // larger ids are markers
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kHeaderFatEntries = 109;

enum EntryType : std::uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

// A little-endian number inside the file; one that is not means the file ends too early.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    auto value = read_little_endian(bytes, at, width);
    if (!value)
        xls_damaged("it ends too early");
    return *value;
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(little_endian(bytes, at, 4));
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(little_endian(bytes, at, 2));
}

// Folds ASCII letters only; any other character has to match exactly.
char16_t folded(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The size test comes first because std::equal is given no end for `wanted`. Each byte of `wanted`
// passes through unsigned char, so one above 0x7F is not sign-extended into a different character.
bool same_name(const std::u16string& name, std::string_view wanted) {
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(), [](char16_t a, char b) {
               return folded(a) == folded(static_cast<char16_t>(static_cast<unsigned char>(b)));
           });
}

// Rounds up: with 512-byte sectors, 513 bytes need (513 + 511) / 512 = 2 sectors, and 0 bytes need
// none.
std::size_t sectors_for(std::uint64_t size, std::size_t sector_size) {
    return static_cast<std::size_t>((size + sector_size - 1) / sector_size);
}

}  // namespace

CompoundFile::CompoundFile(std::string bytes) : bytes_(std::move(bytes)) {
    read_header();
    read_fat();
    read_directory();
    find_root_streams();
    read_mini_stream();
}

void CompoundFile::read_header() {
    // Covers the fixed offsets read from the header: the last of the 109 FAT sector ids at 0x4C
    // ends exactly at byte 512.
    if (bytes_.size() < kHeaderBytes)
        xls_damaged("it ends before its header does");
    if (u16(bytes_, 0x1C) != 0xFFFE)
        xls_damaged("its header is not valid");
    // The size is stored as a power of two: 9 gives 512 bytes, 12 gives 4096. The mini sector's 6
    // has to agree with kMiniSectorSize, 64.
    const std::uint16_t shift = u16(bytes_, 0x1E);
    if (shift != 9 && shift != 12)
        xls_damaged("its header declares a sector size that is not valid");
    if (u16(bytes_, 0x20) != 6)
        xls_damaged("its header declares a mini sector size that is not valid");
    sector_size_ = std::size_t{1} << shift;
    version_4_ = shift == 12;
    // The header takes the place of one whole sector, also when that is 4096 bytes. Without this
    // test the subtraction below would wrap around.
    if (bytes_.size() < sector_size_)
        xls_damaged("it ends before its header does");
    // A cut-off last sector counts too. With 512-byte sectors, a file of 1300 bytes has 788 after
    // the header, so 2 sectors, the second with only 276 bytes. sector() refuses such a sector,
    // while regular_stream() accepts it if the stream needs no more than is there.
    sector_count_ = sectors_for(bytes_.size() - sector_size_, sector_size_);
    mini_cutoff_ = u32(bytes_, 0x38);
}

// The sector's bytes; the whole sector must lie inside the file.
std::string_view CompoundFile::sector(std::uint32_t id) const {
    if (id >= sector_count_)
        xls_damaged("it refers to a sector past the end of the file");
    // Sector 0 follows the header, hence the + 1; the id is widened first so that the sum cannot
    // wrap at 32 bits. An id below sector_count_ begins inside the file, so the subtraction below
    // cannot go negative.
    std::size_t at = (std::size_t{id} + 1) * sector_size_;
    if (bytes_.size() - at < sector_size_)
        xls_damaged("it ends in the middle of a sector");
    return std::string_view(bytes_).substr(at, sector_size_);
}

// The ids of a chain of sectors through `table`, from `start` until its end or until
// `wanted` sectors are found; `sectors` is how many sectors there are to point at.
std::vector<std::uint32_t> CompoundFile::chain(std::uint32_t start,
                                               const std::vector<std::uint32_t>& table,
                                               std::size_t sectors, std::size_t wanted) const {
    // Each id is checked before it indexes `seen` or `table`, so the order of the tests matters.
    // With table {1, 2, kEndOfChain} and start 0 the result is 0, 1, 2. A chain that ends early
    // returns fewer than `wanted` ids without complaint, so callers that need a certain size
    // compare it themselves. With `wanted` 0 the start is not even looked at, so an empty stream
    // may carry any start id.
    std::vector<std::uint32_t> ids;
    std::vector<bool> seen(std::min(sectors, table.size()));
    for (std::uint32_t id = start; ids.size() < wanted && id != kEndOfChain; id = table[id]) {
        if (id > kLastRegular)
            xls_damaged("one of its sector chains is broken");
        if (id >= sectors)
            xls_damaged("it refers to a sector past the end of the file");
        if (id >= table.size())
            xls_damaged("one of its sectors is missing from the sector table");
        if (seen[id])
            xls_damaged("one of its sector chains runs in a cycle");
        seen[id] = true;
        ids.push_back(id);
    }
    return ids;
}

// The sector table made of these sectors, one 32-bit sector id after the other.
std::vector<std::uint32_t> CompoundFile::table_of(const std::vector<std::uint32_t>& sectors) const {
    // Entry i of the joined table is the link that follows sector i, so the sectors must come in
    // their listed order. A 512-byte sector adds 128 entries. The table can be longer or shorter
    // than the sectors it describes, which is why chain() tests an id against both.
    std::vector<std::uint32_t> table;
    table.reserve(sectors.size() * (sector_size_ / 4));
    for (std::uint32_t id : sectors) {
        std::string_view s = sector(id);
        for (std::size_t at = 0; at < s.size(); at += 4)
            table.push_back(u32(s, at));
    }
    return table;
}

// The FAT's sectors are listed in the header (the first 109) and then in the DIFAT chain,
// whose sectors each end with the id of the next.
void CompoundFile::read_fat() {
    const std::size_t declared = u32(bytes_, 0x2C);
    // Also bounds the memory used: the table built from these sectors cannot grow much beyond the
    // file's own size.
    if (declared > sector_count_)
        xls_damaged("it holds fewer sectors than its header declares (it may be cut short)");
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < kHeaderFatEntries && fat_sectors.size() < declared; ++i) {
        std::uint32_t id = u32(bytes_, 0x4C + 4 * i);
        // A free slot ends the header's list early; if the DIFAT does not make up the number, the
        // count after the loops refuses the file.
        if (id == kFree)
            break;
        fat_sectors.push_back(id);
    }
    std::vector<bool> seen(sector_count_);
    // The last id of a DIFAT sector is the link to the next one, so a 512-byte sector lists 127
    // FAT sectors and a 4096-byte one 1023.
    const std::size_t per_sector = sector_size_ / 4 - 1;
    for (std::uint32_t id = u32(bytes_, 0x44);
         fat_sectors.size() < declared && id != kEndOfChain && id != kFree;) {
        if (id >= sector_count_)
            xls_damaged("it refers to a sector past the end of the file");
        // A DIFAT sector visited twice would list its FAT sectors again and put wrong links into
        // the table.
        if (seen[id])
            xls_damaged("its chain of sector table sectors runs in a cycle");
        seen[id] = true;
        std::string_view s = sector(id);
        for (std::size_t i = 0; i < per_sector && fat_sectors.size() < declared; ++i)
            fat_sectors.push_back(u32(s, 4 * i));
        id = u32(s, 4 * per_sector);
    }
    if (fat_sectors.size() < declared)
        xls_damaged("its sector table is incomplete");
    fat_ = table_of(fat_sectors);
}

void CompoundFile::read_directory() {
    // Asking for as many sectors as the file has lets the chain run to its end marker, as the
    // directory's length is not known beforehand.
    auto ids = chain(u32(bytes_, 0x30), fat_, sector_count_, sector_count_);
    for (std::uint32_t id : ids) {
        std::string_view s = sector(id);
        for (std::size_t at = 0; at + kEntryBytes <= s.size(); at += kEntryBytes) {
            std::string_view e = s.substr(at, kEntryBytes);
            Entry entry;
            entry.type = static_cast<std::uint8_t>(e[0x42]);
            // An unused entry is left blank but still stored below, because left, right and child
            // are indexes into entries_ and skipping one would shift them.
            if (entry.type != kUnused) {
                // The length counts bytes and includes the closing zero: 10 bytes are 5 units, of
                // which 4 are kept. A length of 0 gives an empty name. Above 64 the name would run
                // into the fields behind it.
                std::size_t length = u16(e, 0x40);
                if (length > 64)
                    xls_damaged("its directory holds a stream name longer than the format allows");
                for (std::size_t i = 0; i + 1 < length / 2; ++i)
                    entry.name += static_cast<char16_t>(u16(e, 2 * i));
                entry.left = u32(e, 0x44);
                entry.right = u32(e, 0x48);
                entry.child = u32(e, 0x4C);
                entry.start = u32(e, 0x74);
                // Version 3 files keep only the low half of the size; the high half may
                // hold anything.
                entry.size = version_4_ ? little_endian(e, 0x78, 8) : u32(e, 0x78);
            }
            entries_.push_back(std::move(entry));
        }
    }
    // The steps after this one use entries_[0] as the root without checking again.
    if (entries_.empty() || entries_[0].type != kRoot)
        xls_damaged("its directory has no root entry");
}

// The root storage's children form a tree of siblings below the root's child.
void CompoundFile::find_root_streams() {
    std::vector<bool> seen(entries_.size());
    // The ids wait in a list instead of in recursive calls, so a deep tree read from the file does
    // not use up the call stack.
    std::vector<std::uint32_t> todo{entries_[0].child};
    while (!todo.empty()) {
        std::uint32_t id = todo.back();
        todo.pop_back();
        if (id == kNoEntry)
            continue;
        if (id >= entries_.size() || entries_[id].type == kUnused)
            xls_damaged("its directory refers to an entry that does not exist");
        // Also refuses an entry reached from two different parents, not only a true cycle.
        if (seen[id])
            xls_damaged("its directory entries run in a cycle");
        seen[id] = true;
        // A storage's own child is not followed, so streams inside nested storages are not found
        // by name.
        if (entries_[id].type == kStream)
            root_streams_.push_back(id);
        todo.push_back(entries_[id].left);
        todo.push_back(entries_[id].right);
    }
}

// The mini stream holds the small streams in 64-byte sectors; the root entry is its stream.
void CompoundFile::read_mini_stream() {
    // The root's stream is read through the FAT whatever its size; the mini cutoff applies only to
    // streams fetched by name.
    mini_bytes_ = regular_stream(entries_[0]);
    if (mini_bytes_.size() < kMiniSectorSize)
        return;  // no small streams: a table, if any, has nothing to point at
    // The mini-FAT's own sectors are ordinary ones chained through the FAT, but the ids it holds
    // count mini sectors.
    mini_fat_ = table_of(chain(u32(bytes_, 0x3C), fat_, sector_count_, sector_count_));
}

std::string CompoundFile::regular_stream(const Entry& entry) const {
    // Has to come before the size is narrowed to size_t and memory is reserved for it.
    if (entry.size > bytes_.size())
        xls_damaged("a stream is longer than the file");
    const std::size_t size = static_cast<std::size_t>(entry.size);
    auto ids = chain(entry.start, fat_, sector_count_, sectors_for(size, sector_size_));
    if (ids.size() * sector_size_ < size)
        xls_damaged("a stream ends before the size its directory entry declares");
    std::string out;
    out.reserve(size);
    for (std::uint32_t id : ids) {
        // The place is worked out here and not through sector(), which insists on a whole sector;
        // the last one needs only the bytes still wanted. A stream of 600 bytes in 512-byte
        // sectors takes 512 and then 88.
        std::size_t at = (std::size_t{id} + 1) * sector_size_;
        std::size_t take = std::min(sector_size_, size - out.size());
        if (bytes_.size() - at < take)
            xls_damaged("a stream runs past the end of the file");
        out.append(bytes_, at, take);
    }
    return out;
}

std::string CompoundFile::mini_stream(const Entry& entry) const {
    if (entry.size > mini_bytes_.size())
        xls_damaged("a small stream is longer than the mini stream that holds it");
    const std::size_t size = static_cast<std::size_t>(entry.size);
    // Rounds down, so each id that chain() accepts has its full 64 bytes: a mini stream of 200
    // bytes has 3 mini sectors. No header precedes them, so mini sector 0 begins at byte 0.
    const std::size_t mini_sectors = mini_bytes_.size() / kMiniSectorSize;
    auto ids = chain(entry.start, mini_fat_, mini_sectors, sectors_for(size, kMiniSectorSize));
    if (ids.size() * kMiniSectorSize < size)
        xls_damaged("a stream ends before the size its directory entry declares");
    std::string out;
    out.reserve(size);
    for (std::uint32_t id : ids)
        out.append(mini_bytes_, id * kMiniSectorSize, std::min(kMiniSectorSize, size - out.size()));
    return out;
}

// The pointer leads into entries_, which does not change after construction, so it holds as long
// as this object does. Of several matching names the first found wins.
const CompoundFile::Entry* CompoundFile::root_stream(std::string_view name) const {
    for (std::size_t id : root_streams_)
        if (same_name(entries_[id].name, name))
            return &entries_[id];
    return nullptr;
}

bool CompoundFile::has_stream(std::string_view name) const {
    return root_stream(name) != nullptr;
}

std::optional<std::string> CompoundFile::stream(std::string_view name, std::size_t most) const {
    const Entry* entry = root_stream(name);
    if (!entry)
        return std::nullopt;
    // Tested before any of the stream's bytes are copied.
    if (entry->size > most)
        throw Failure(
            "The .xls workbook is too large to be a plate export; the workbook was not read.");
    // The cutoff itself belongs to the regular streams: with 4096, a stream of 4095 bytes is in
    // the mini stream and one of 4096 is not.
    return entry->size < mini_cutoff_ ? mini_stream(*entry) : regular_stream(*entry);
}

}  // namespace tavrell
