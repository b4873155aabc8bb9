#include "store/record_layout.h"

#include "store/ascii_text.h"
#include "store/binary_reader.h"

#include <QHashSeed>

#include <algorithm>
#include <cstring>
#include <vector>

RecordLayout RecordLayout::read(BinaryReader& reader)
{
    RecordLayout layout;
    const quint8 count = reader.readByte();
    layout.m_values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        layout.m_values.push_back({number, reader.read()});
        if (TextPool* pool = reader.textPool(); pool && layout.m_values.back().value.kind() == ValueKind::Text)
            pool->share(number, layout.m_values.back().value.text(), reader.recentTexts());
        layout.m_index[number] = qint16(layout.m_values.size() - 1);
    }
    return layout;
}

RecordShape RecordShape::check(BinaryReader& reader)
{
    RecordShape shape;
    const quint8 count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        shape.m_shapes[number] = qint8(reader.check());
    }
    return shape;
}

const std::array<StoreValue, 10>& RecordShape::placeholders()
{
    using Shape = BinaryReader::Shape;
    static const std::array<StoreValue, 10> placeholders = [] {
        std::array<StoreValue, 10> values;
        values[int(Shape::Null)] = StoreValue();
        values[int(Shape::Int)] = qint64(0);
        values[int(Shape::Double)] = 0.0;
        values[int(Shape::Bool)] = false;
        values[int(Shape::Text)] = QString();
        values[int(Shape::TextList)] = QStringList();
        values[int(Shape::EmptyList)] = ValueList();
        values[int(Shape::TextOnlyList)] = ValueList {StoreValue(QString())};
        values[int(Shape::MixedList)] = ValueList {StoreValue()};
        values[int(Shape::DateTime)] = QDateTime();
        return values;
    }();
    return placeholders;
}

namespace {
// Texts of one field that differ mostly differ in their last characters (numbered codes, guids
// told apart at the end), which a whole comparison reaches last: those are looked at first.
bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.back() == b.back()) && a == b;
}

const char16_t* charsOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.constData());
}
const char16_t* charsOf(const SharedText& text)
{
    return charsOf(text.text());
}
qsizetype sizeOf(const QString& text)
{
    return text.size();
}
qsizetype sizeOf(const SharedText& text)
{
    return text.text().size();
}

quint64 bytesSeed()
{
    static const quint64 seed = quint64(QHashSeed::globalSeed());
    return seed;
}
} // namespace

// Open addressing, at most half full, so that a free slot ends every search; a lookup compares the
// bytes only where the whole hash matches. Only ASCII texts are held, so that equal bytes are equal
// characters.
template<class Text> struct TextPool::Recent::ByBytes
{
    struct Cell
    {
        quint64 hash = 0;
        // Where the text's characters are, so that a lookup compares them without going through
        // the text first; they stay there while the cell holds the text.
        const char16_t* chars = nullptr; // null: free
        qsizetype size = 0;
        Text text;
    };
    // Enough for a catalogue's guids; past this a field's new texts are looked up in the pool alone.
    static constexpr std::size_t mostCells = std::size_t(1) << 18;

    std::vector<Cell> cells = std::vector<Cell>(256);
    std::size_t used = 0;

    const Text* find(quint64 hash, const char* bytes, qsizetype size) const
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            const Cell& cell = cells[at];
            if (!cell.chars)
                return nullptr;
            if (cell.hash == hash && AsciiText::equals(cell.chars, cell.size, bytes, size))
                return &cell.text;
        }
    }
    Cell& freeCell(quint64 hash)
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            if (!cells[at].chars)
                return cells[at];
        }
    }
    // Where the text is kept, or null when the memo is full. Cells move as the memo grows: what
    // pointed into it before points nowhere.
    const Text* add(quint64 hash, const Text& text)
    {
        if ((used + 1) * 2 > cells.size()) {
            if (cells.size() >= mostCells)
                return nullptr;
            std::vector<Cell> old = std::exchange(cells, std::vector<Cell>(cells.size() * 2));
            for (Cell& cell : old) {
                if (cell.chars)
                    freeCell(cell.hash) = std::move(cell);
            }
        }
        Cell& cell = freeCell(hash);
        cell.hash = hash;
        cell.text = text;
        cell.chars = charsOf(cell.text);
        cell.size = sizeOf(cell.text);
        ++used;
        return &cell.text;
    }
};

// One cache line: a lookup that finds its text reads nothing else, neither the text's characters
// nor its count, which for a year of sale lines drawing their product guids from a whole
// catalogue would each be a miss. The copies it hands out are counted here and added to the
// text's count in one go (SharedText::handOut).
struct alignas(64) TextPool::Recent::SharedCell
{
    // Longer texts are compared through their characters.
    static constexpr qsizetype bytesKept = 40;

    SharedCell() = default;
    SharedCell(SharedCell&&) noexcept = default;
    SharedCell& operator=(SharedCell&&) noexcept = default;
    ~SharedCell()
    {
        if (!text.isNull())
            text.settleHandouts(int(handedOut));
    }

    void hold(quint64 textHash, const char* textBytes, qsizetype textSize, const SharedText& held)
    {
        hash = textHash;
        size = quint32(textSize);
        if (textSize <= bytesKept)
            std::memcpy(bytes, textBytes, std::size_t(textSize));
        text = held;
        text.holdForHandouts();
    }
    // The held text's UTF-8 bytes are these (only ASCII texts are held).
    bool sameBytes(const char* other, qsizetype count) const
    {
        if (qsizetype(size) != count)
            return false;
        if (count <= bytesKept)
            return std::memcmp(bytes, other, std::size_t(count)) == 0;
        return AsciiText::equals(charsOf(text.text()), count, other, count);
    }
    SharedText handOut()
    {
        if (++handedOut == quint32(SharedText::handoutsCountedEvery)) {
            text.countHandouts(int(handedOut));
            handedOut = 0;
        }
        return text.handOut();
    }

    quint64 hash = 0;
    SharedText text; // null: free
    quint32 handedOut = 0;
    quint32 size = 0;
    char bytes[bytesKept];
};

// Open addressing, at most half full, so that a free cell ends every search.
struct TextPool::Recent::SharedByBytes
{
    // Enough for a catalogue's guids; past this a field's new texts are looked up in the pool alone.
    static constexpr std::size_t mostCells = std::size_t(1) << 18;
    using Cells = std::vector<SharedCell>;

    Cells cells = Cells(256);
    std::size_t used = 0;

    SharedCell* find(quint64 hash, const char* bytes, qsizetype size)
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            SharedCell& cell = cells[at];
            if (cell.text.isNull())
                return nullptr;
            if (cell.hash == hash && cell.sameBytes(bytes, size))
                return &cell;
        }
    }
    SharedCell& freeCell(quint64 hash)
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            if (cells[at].text.isNull())
                return cells[at];
        }
    }
    // Where the text is kept, or null when the memo is full. Cells move as the memo grows: what
    // pointed into it before points nowhere.
    SharedCell* add(quint64 hash, const char* bytes, qsizetype size, const SharedText& text)
    {
        if ((used + 1) * 2 > cells.size()) {
            if (cells.size() >= mostCells)
                return nullptr;
            Cells old = std::exchange(cells, Cells(cells.size() * 2));
            for (SharedCell& cell : old) {
                if (!cell.text.isNull())
                    freeCell(cell.hash) = std::move(cell);
            }
        }
        SharedCell& cell = freeCell(hash);
        cell.hold(hash, bytes, size, text);
        ++used;
        return &cell;
    }
};

TextPool::Recent::Recent() = default;
TextPool::Recent::~Recent() = default;

void TextPool::Recent::keep(quint8 field, QString& text)
{
    // A text in a block is never given back to it: only texts read afresh move there.
    if (text.isEmpty() || !text.isDetached())
        return;
    text = place(field, text);
}

namespace {
// Room at the end of a field's block for `needed` characters.
void makeRoom(QStringPrivate& block, qsizetype needed)
{
    if (!block.d_ptr() || block.freeSpaceAtEnd() < needed) {
        // Small at first, so that a box of a few records takes little; larger as a field's texts go on.
        constexpr qsizetype smallest = 256;
        constexpr qsizetype largest = 4096;
        const qsizetype characters
            = std::max(needed, std::clamp(block.constAllocatedCapacity() * 2, smallest, largest));
        block = QStringPrivate(QTypedArrayData<char16_t>::allocate(characters));
    }
}

// The characters just written at the block's end, with their terminating zero (every QString has
// one), as a text that counts as one reference to the block.
QString placedAtEnd(QStringPrivate& block, qsizetype size)
{
    char16_t* placed = block.data() + block.size;
    placed[size] = u'\0';
    block.size += size + 1;
    block.ref();
    return QString(QStringPrivate(block.d_ptr(), placed, size));
}
} // namespace

QString TextPool::Recent::place(quint8 field, QStringView text)
{
    const qsizetype size = text.size();
    QStringPrivate& block = m_blocks[field];
    makeRoom(block, size + 1);
    std::memcpy(block.data() + block.size, text.utf16(), std::size_t(size) * sizeof(char16_t));
    return placedAtEnd(block, size);
}

QString TextPool::Recent::placeAscii(quint8 field, const char* bytes, qsizetype size)
{
    QStringPrivate& block = m_blocks[field];
    makeRoom(block, size + 1);
    // Written past the block's texts, and only taken once all of it is known to be ASCII.
    if (!AsciiText::widen(bytes, size, block.data() + block.size))
        return QString();
    return placedAtEnd(block, size);
}

void TextPool::Recent::remember(quint8 field, quint64 hash, const QString& text)
{
    auto& memo = m_byBytes[field];
    if (!memo)
        memo = std::make_unique<ByBytes<QString>>();
    // The field's last text may have been one of the cells, and is this one now either way.
    if (const QString* kept = memo->add(hash, text))
        m_lastAt[field] = kept;
    else
        setLast(field, text);
}

void TextPool::Recent::rememberShared(
    quint8 field, quint64 hash, const char* bytes, qsizetype size, const SharedText& text)
{
    auto& memo = m_sharedByBytes[field];
    if (!memo)
        memo = std::make_unique<SharedByBytes>();
    if (SharedCell* kept = memo->add(hash, bytes, size, text)) {
        m_lastSharedCell[field] = kept;
        m_lastSharedAt[field] = &kept->text;
    } else {
        setLastShared(field, text);
    }
}

// Open addressing, at most half full, so that a free slot ends every search; a lookup reads the
// hashes, and compares only the text whose hash matches.
struct TextPool::Table
{
    struct Slot
    {
        std::size_t hash = 0;
        QString text; // null: free
        SharedText held; // made once a field whose records hold shared texts asks for it
    };

    std::vector<Slot> cells;
    std::size_t used = 0;

    // The slot holding the text, or the free one where it goes.
    Slot& find(std::size_t hash, QStringView text)
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = cells[at];
            if (slot.text.isNull() || (slot.hash == hash && QStringView(slot.text) == text))
                return slot;
        }
    }
    // Room for one more text, before it is looked for.
    void reserveOne()
    {
        if ((used + 1) * 2 <= cells.size())
            return;
        std::vector<Slot> old = std::exchange(cells, std::vector<Slot>(std::max<std::size_t>(64, cells.size() * 2)));
        for (Slot& slot : old) {
            if (!slot.text.isNull())
                find(slot.hash, slot.text) = std::move(slot);
        }
    }
    void add(Slot& slot, std::size_t hash, const QString& text)
    {
        slot.hash = hash;
        slot.text = text;
        ++used;
    }
    // A shard's table, made if need be, with room for one more text.
    static Table& of(std::unique_ptr<Table>& table)
    {
        if (!table)
            table = std::make_unique<Table>();
        table->reserveOne();
        return *table;
    }
};

TextPool::TextPool()
{
    for (auto& field : m_fields)
        field.store(nullptr, std::memory_order_relaxed);
}

TextPool::~TextPool()
{
    clear();
}

void TextPool::clear()
{
    for (auto& field : m_fields)
        delete field.exchange(nullptr);
}

TextPool::FieldTexts* TextPool::fieldTexts(quint8 field)
{
    FieldTexts* texts = m_fields[field].load(std::memory_order_acquire);
    if (texts)
        return texts;
    auto made = std::make_unique<FieldTexts>();
    if (m_fields[field].compare_exchange_strong(texts, made.get(), std::memory_order_acq_rel))
        return made.release();
    return texts; // another thread made it first
}

void TextPool::share(quint8 field, QString& text, Recent* recent)
{
    // A null text marks a free slot of the table.
    if (text.isNull() || text.size() > longestPooled)
        return;
    if (recent) {
        const QString* last = recent->last(field);
        if (last && *last == text) {
            text = *last;
            return;
        }
    }
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        if (recent) {
            recent->keep(field, text);
            recent->setLast(field, text);
        }
        return;
    }
    const std::size_t hash = qHash(text);
    Shard& shard = texts.shards[hash % shardCount];
    bool repeated = false;
    {
        const std::lock_guard lock(shard.lock);
        Table& table = Table::of(shard.table);
        Table::Slot& slot = table.find(hash, text);
        if (!slot.text.isNull()) {
            repeated = true;
            text = slot.text;
        } else {
            if (recent)
                recent->keep(field, text);
            table.add(slot, hash, text);
        }
    }
    if (recent)
        recent->setLast(field, text);
    judge(texts, field, repeated, recent);
}

QString TextPool::pooled(FieldTexts& texts, quint8 field, QStringView text, Recent* recent, bool& repeated)
{
    const std::size_t hash = qHash(text);
    Shard& shard = texts.shards[hash % shardCount];
    const std::lock_guard lock(shard.lock);
    Table& table = Table::of(shard.table);
    Table::Slot& slot = table.find(hash, text);
    if (!slot.text.isNull()) {
        repeated = true;
        return slot.text;
    }
    repeated = false;
    const QString placed = recent->place(field, text);
    table.add(slot, hash, placed);
    return placed;
}

QString TextPool::take(quint8 field, QStringView text, Recent* recent)
{
    if (text.isEmpty() || text.size() > longestPooled || !recent) {
        QString own = text.toString();
        share(field, own, recent);
        return own;
    }
    // Records in a row that repeat the one before (the lines of one basket) share its text
    // however the field was judged: the judging counts only repeats from further back.
    if (const QString* last = recent->last(field); last && sameText(*last, text))
        return *last;
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        const QString placed = recent->place(field, text);
        recent->setLast(field, placed);
        return placed;
    }
    bool repeated = false;
    const QString result = pooled(texts, field, text, recent, repeated);
    recent->setLast(field, result);
    judge(texts, field, repeated, recent);
    return result;
}

QString TextPool::takeUtf8(quint8 field, const char* bytes, qsizetype size, Recent* recent)
{
    // Long texts, texts that are not ASCII and texts without a builder go as they always went.
    const auto decoded = [&] {
        QString text = QString::fromUtf8(bytes, size);
        share(field, text, recent);
        return text;
    };
    if (size <= 0 || size > longestPooled || !recent)
        return decoded();
    if (const QString* last = recent->last(field); last && AsciiText::equals(charsOf(*last), last->size(), bytes, size))
        return *last;
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        const QString placed = recent->placeAscii(field, bytes, size);
        if (placed.isNull())
            return decoded();
        recent->setLast(field, placed);
        return placed;
    }
    const quint64 hash = AsciiText::hash(bytes, size, bytesSeed());
    if (const auto& memo = recent->m_byBytes[field]) {
        if (const QString* known = memo->find(hash, bytes, size)) {
            recent->m_lastAt[field] = known;
            judge(texts, field, true, recent);
            return *known;
        }
    }
    char16_t wide[longestPooled];
    if (!AsciiText::widen(bytes, size, wide))
        return decoded();
    bool repeated = false;
    const QString result = pooled(texts, field, QStringView(wide, size), recent, repeated);
    recent->remember(field, hash, result);
    judge(texts, field, repeated, recent);
    return result;
}

// Open addressing, at most half full; each slot keeps where its text's characters are, so that a
// lookup compares them without going through the shared text first.
struct TextPool::Recent::SeenShared
{
    struct Cell
    {
        std::size_t hash = 0;
        const QChar* chars = nullptr; // null: free
        qsizetype size = 0;
        SharedText text;
    };
    // Enough for a catalogue's guids; past this a field's new texts are looked up in the pool alone.
    static constexpr std::size_t mostCells = std::size_t(1) << 18;

    std::vector<Cell> cells = std::vector<Cell>(1024);
    std::size_t used = 0;

    Cell& find(std::size_t hash, QStringView text)
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Cell& cell = cells[at];
            if (!cell.chars
                || (cell.hash == hash && cell.size == text.size()
                    && std::memcmp(cell.chars, text.utf16(), std::size_t(text.size()) * sizeof(char16_t)) == 0))
                return cell;
        }
    }
    void add(std::size_t hash, const SharedText& text)
    {
        if ((used + 1) * 2 > cells.size()) {
            if (cells.size() >= mostCells)
                return;
            std::vector<Cell> old = std::exchange(cells, std::vector<Cell>(cells.size() * 2));
            for (Cell& cell : old) {
                if (cell.chars)
                    find(cell.hash, QStringView(cell.chars, cell.size)) = std::move(cell);
            }
        }
        Cell& cell = find(hash, text.text());
        cell.hash = hash;
        // The characters stay where they are while the cell holds the text.
        cell.chars = text.text().constData();
        cell.size = text.text().size();
        cell.text = text;
        ++used;
    }
};

SharedText TextPool::pooledShared(FieldTexts& texts, quint8 field, QStringView text, Recent* recent, bool& repeated)
{
    const std::size_t hash = qHash(text);
    Shard& shard = texts.shards[hash % shardCount];
    const std::lock_guard lock(shard.lock);
    Table& table = Table::of(shard.table);
    Table::Slot& slot = table.find(hash, text);
    if (!slot.text.isNull()) {
        repeated = true;
        // A box of several record types may have pooled the text for a plain field of the same number.
        if (slot.held.isNull())
            slot.held = SharedText(slot.text);
        return slot.held;
    }
    repeated = false;
    SharedText result(recent->place(field, text));
    table.add(slot, hash, result.text());
    slot.held = result;
    return result;
}

SharedText TextPool::takeShared(quint8 field, QStringView text, Recent* recent)
{
    if (text.isEmpty() || text.size() > longestPooled || !recent)
        return SharedText(text.toString());
    if (const SharedText* last = recent->lastShared(field); last && sameText(last->text(), text))
        return *last;
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        const SharedText placed(recent->place(field, text));
        recent->setLastShared(field, placed);
        return placed;
    }
    auto& seen = recent->m_seenShared[field];
    if (!seen)
        seen = std::make_unique<Recent::SeenShared>();
    const std::size_t hash = qHash(text);
    if (const Recent::SeenShared::Cell& known = seen->find(hash, text); known.chars) {
        recent->setLastShared(field, known.text);
        judge(texts, field, true, recent);
        return known.text;
    }
    bool repeated = false;
    const SharedText result = pooledShared(texts, field, text, recent, repeated);
    seen->add(hash, result);
    recent->setLastShared(field, result);
    judge(texts, field, repeated, recent);
    return result;
}

SharedText TextPool::takeSharedUtf8(quint8 field, const char* bytes, qsizetype size, Recent* recent)
{
    const auto decoded = [&] { return takeShared(field, QString::fromUtf8(bytes, size), recent); };
    if (size <= 0 || size > longestPooled || !recent)
        return decoded();
    if (Recent::SharedCell* last = recent->m_lastSharedCell[field]) {
        if (last->sameBytes(bytes, size))
            return last->handOut();
    } else if (const SharedText* other = recent->lastShared(field);
               other && AsciiText::equals(charsOf(*other), sizeOf(*other), bytes, size)) {
        return *other;
    }
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        const QString placed = recent->placeAscii(field, bytes, size);
        if (placed.isNull())
            return decoded();
        const SharedText shared(placed);
        recent->setLastShared(field, shared);
        return shared;
    }
    const quint64 hash = AsciiText::hash(bytes, size, bytesSeed());
    if (const auto& memo = recent->m_sharedByBytes[field]) {
        if (Recent::SharedCell* known = memo->find(hash, bytes, size)) {
            recent->m_lastSharedCell[field] = known;
            recent->m_lastSharedAt[field] = &known->text;
            judge(texts, field, true, recent);
            return known->handOut();
        }
    }
    char16_t wide[longestPooled];
    if (!AsciiText::widen(bytes, size, wide))
        return decoded();
    bool repeated = false;
    const SharedText result = pooledShared(texts, field, QStringView(wide, size), recent, repeated);
    recent->rememberShared(field, hash, bytes, size, result);
    judge(texts, field, repeated, recent);
    return result;
}

void TextPool::judge(FieldTexts& texts, quint8 field, bool repeated, Recent* recent)
{
    qint64 seenAdded = 1;
    qint64 repeatsAdded = repeated ? 1 : 0;
    if (recent) {
        Recent::Counts& counts = recent->m_counts[field];
        ++counts.seen;
        counts.repeats += quint32(repeatsAdded);
        if (counts.seen < Recent::countedTogether)
            return;
        seenAdded = std::exchange(counts.seen, 0);
        repeatsAdded = std::exchange(counts.repeats, 0);
    }
    const qint64 repeats = repeatsAdded > 0
        ? texts.repeats.fetch_add(repeatsAdded, std::memory_order_relaxed) + repeatsAdded
        : texts.repeats.load(std::memory_order_relaxed);
    const qint64 seen = texts.seen.fetch_add(seenAdded, std::memory_order_relaxed) + seenAdded;
    // Counts come in steps: the points passed in this one.
    const qint64 before = seen - seenAdded;
    const bool judgedNow = seen / judgedEvery > before / judgedEvery;
    const bool judgedEarly = before < firstJudgedAt && seen >= firstJudgedAt;
    const bool distinct = (judgedNow && repeats * 8 < seen) || (judgedEarly && repeats == 0);
    if (distinct && !texts.distinct.exchange(true)) {
        for (Shard& each : texts.shards) {
            const std::lock_guard lock(each.lock);
            each.table.reset();
        }
    }
}
