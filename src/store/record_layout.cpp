#include "store/record_layout.h"

#include "store/binary_reader.h"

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

TextPool::Recent::Recent() = default;
TextPool::Recent::~Recent() = default;

void TextPool::Recent::keep(quint8 field, QString& text)
{
    // A text in a block is never given back to it: only texts read afresh move there.
    if (text.isEmpty() || !text.isDetached())
        return;
    text = place(field, text);
}

QString TextPool::Recent::place(quint8 field, QStringView text)
{
    const qsizetype size = text.size();
    const qsizetype needed = size + 1; // with its terminating zero, which every QString has
    QStringPrivate& block = m_blocks[field];
    if (!block.d_ptr() || block.freeSpaceAtEnd() < needed) {
        // Small at first, so that a box of a few records takes little; larger as a field's texts go on.
        constexpr qsizetype smallest = 256;
        constexpr qsizetype largest = 4096;
        const qsizetype characters = std::clamp(block.constAllocatedCapacity() * 2, smallest, largest);
        block = QStringPrivate(QTypedArrayData<char16_t>::allocate(characters));
    }
    char16_t* placed = block.data() + block.size;
    std::memcpy(placed, text.utf16(), std::size_t(size) * sizeof(char16_t));
    placed[size] = u'\0';
    block.size += needed;
    block.ref();
    return QString(QStringPrivate(block.d_ptr(), placed, size));
}

namespace {
// Texts of one field that differ mostly differ in their last characters (numbered codes, guids
// told apart at the end), which a whole comparison reaches last: those are looked at first.
bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.back() == b.back()) && a == b;
}
// A few of a non-empty text's characters, for the per-builder memos.
std::size_t cheapHash(QStringView text)
{
    const qsizetype size = text.size();
    const char16_t* chars = text.utf16();
    return std::size_t(size) * 131 + chars[size - 1] * 31 + chars[size / 2] * 7 + (size > 1 ? chars[size - 2] : 0u) * 17
        + chars[0];
}
} // namespace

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
        QString& last = recent->m_last[field];
        if (!last.isNull() && last == text) {
            text = last;
            return;
        }
    }
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        if (recent) {
            recent->keep(field, text);
            recent->m_last[field] = text;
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
        recent->m_last[field] = text;
    judge(texts, field, repeated, recent);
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
    QString& last = recent->m_last[field];
    if (!last.isNull() && sameText(last, text))
        return last;
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        last = recent->place(field, text);
        return last;
    }
    auto& seen = recent->m_seen[field];
    if (!seen)
        seen = std::make_unique<Recent::Seen>();
    const std::size_t cheap = cheapHash(text);
    const std::size_t at = cheap % Recent::seenSlots;
    QString& slot = seen->texts[at];
    if (seen->hashes[at] == cheap && !slot.isNull() && QStringView(slot) == text) {
        last = slot;
        judge(texts, field, true, recent);
        return slot;
    }
    seen->hashes[at] = cheap;
    const std::size_t hash = qHash(text);
    Shard& shard = texts.shards[hash % shardCount];
    bool repeated = false;
    QString result;
    {
        const std::lock_guard lock(shard.lock);
        Table& table = Table::of(shard.table);
        Table::Slot& slot = table.find(hash, text);
        if (!slot.text.isNull()) {
            repeated = true;
            result = slot.text;
        } else {
            result = recent->place(field, text);
            table.add(slot, hash, result);
        }
    }
    last = result;
    slot = result;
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

SharedText TextPool::takeShared(quint8 field, QStringView text, Recent* recent)
{
    if (text.isEmpty() || text.size() > longestPooled || !recent)
        return SharedText(text.toString());
    SharedText& last = recent->m_lastShared[field];
    if (!last.isNull() && sameText(last.text(), text))
        return last;
    FieldTexts& texts = *fieldTexts(field);
    if (texts.distinct.load(std::memory_order_relaxed)) {
        last = SharedText(recent->place(field, text));
        return last;
    }
    auto& seen = recent->m_seenShared[field];
    if (!seen)
        seen = std::make_unique<Recent::SeenShared>();
    const std::size_t hash = qHash(text);
    if (const Recent::SeenShared::Cell& known = seen->find(hash, text); known.chars) {
        last = known.text;
        judge(texts, field, true, recent);
        return last;
    }
    Shard& shard = texts.shards[hash % shardCount];
    bool repeated = false;
    SharedText result;
    {
        const std::lock_guard lock(shard.lock);
        Table& table = Table::of(shard.table);
        Table::Slot& slot = table.find(hash, text);
        if (!slot.text.isNull()) {
            repeated = true;
            // A box of several record types may have pooled the text for a plain field of the same number.
            if (slot.held.isNull())
                slot.held = SharedText(slot.text);
            result = slot.held;
        } else {
            result = SharedText(recent->place(field, text));
            table.add(slot, hash, result.text());
            slot.held = result;
        }
    }
    seen->add(hash, result);
    last = result;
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
