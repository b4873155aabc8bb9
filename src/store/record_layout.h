#pragma once

#include "store/shared_text.h"
#include "store/store_value.h"

#include <QSet>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class BinaryReader;
class BinaryWriter;

// Lets records decoded together share the memory of texts that repeat field by field (company and
// site guids, units, category guids, the basket guid of a basket's lines, the product guid of sale
// lines). A field whose texts turn out to be mostly distinct (names, own guids) stops being
// pooled, so the pool stays small. Several threads may share one pool while they build the records
// of one box, each with its own Recent.
class TextPool
{
public:
    // What one builder's records held last, field by field: records in a row often repeat the one
    // before (the lines of one basket), and that costs no lookup.
    class Recent
    {
    public:
        Recent();
        ~Recent();
        Recent(const Recent&) = delete;
        Recent& operator=(const Recent&) = delete;

    private:
        friend class TextPool;
        // Moves a text only this builder holds into its field's block of texts; a block is freed
        // once the last text placed in it is gone.
        void keep(quint8 field, QString& text);
        // A copy of the characters in the field's block.
        QString place(quint8 field, QStringView text);
        // The same from ASCII bytes, widened straight into the block; null when a byte is not ASCII.
        QString placeAscii(quint8 field, const char* bytes, qsizetype size);

        // The text the field held last: m_last[field], or one its memo by bytes holds.
        const QString* last(quint8 field) const { return m_lastAt[field]; }
        void setLast(quint8 field, const QString& text)
        {
            m_last[field] = text;
            m_lastAt[field] = &m_last[field];
        }
        const SharedText* lastShared(quint8 field) const { return m_lastSharedAt[field]; }
        void setLastShared(quint8 field, const SharedText& text)
        {
            m_lastShared[field] = text;
            m_lastSharedAt[field] = &m_lastShared[field];
            m_lastSharedCell[field] = nullptr;
        }

        std::array<QString, 256> m_last;
        std::array<const QString*, 256> m_lastAt {};
        std::array<SharedText, 256> m_lastShared;
        std::array<const SharedText*, 256> m_lastSharedAt {};
        // Per field, the short ASCII texts met, by their stored bytes: a field of a few hundred
        // distinct texts (categories, brands, units, tax types), or a year of sale lines drawing
        // their product guids from the whole catalogue, mostly finds its text here, without making
        // its characters first, without the pool's lock, and without counting a reference more
        // than the record's own. Made for a field when first pooled.
        template<class Text> struct ByBytes;
        // The same for fields whose records hold a SharedText, each cell one cache line that
        // holds the bytes of its text and counts the copies it hands out.
        struct SharedCell;
        struct SharedByBytes;
        // Holds `text`, made from these bytes, in the field's memo; the field's last text is then
        // the memo's copy.
        void remember(quint8 field, quint64 hash, const QString& text);
        void rememberShared(quint8 field, quint64 hash, const char* bytes, qsizetype size, const SharedText& text);
        std::array<std::unique_ptr<ByBytes<QString>>, 256> m_byBytes;
        std::array<std::unique_ptr<SharedByBytes>, 256> m_sharedByBytes;
        // The memo's cell of the field's last shared text, when it came from the memo.
        std::array<SharedCell*, 256> m_lastSharedCell {};
        // The same for texts that are not ASCII, by their characters, for fields whose records
        // hold shared texts (takeShared).
        struct SeenShared;
        std::array<std::unique_ptr<SeenShared>, 256> m_seenShared;
        // Short texts of one field kept side by side in one allocation, so that each costs its
        // characters and not a heap block of its own (a guid's 36 characters took 112 bytes that
        // way). Every text placed in a block counts as one reference to it, as a text that shares
        // another's data does: changing one copies it out first, as for any shared text. A field
        // has blocks of its own, so that the texts of records deleted together free their blocks
        // together, whatever other fields' texts live on.
        std::array<QStringPrivate, 256> m_blocks;
        // Texts this builder has looked up, field by field, not yet added to the pool's counts:
        // builders on several threads would otherwise contend for the counts at every text.
        static constexpr quint32 countedTogether = 64;
        struct Counts
        {
            quint32 seen = 0;
            quint32 repeats = 0;
        };
        std::array<Counts, 256> m_counts {};
    };

    TextPool();
    ~TextPool();
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;

    void share(quint8 field, QString& text, Recent* recent);
    // What share() makes of a text with these characters, without a text of its own made first.
    QString take(quint8 field, QStringView text, Recent* recent);
    // The same for a field whose records hold a SharedText: one for all equal texts of the field.
    SharedText takeShared(quint8 field, QStringView text, Recent* recent);
    // take and takeShared from a text's UTF-8 bytes, checked before; a builder's short ASCII text
    // met before is found by its bytes alone.
    QString takeUtf8(quint8 field, const char* bytes, qsizetype size, Recent* recent);
    SharedText takeSharedUtf8(quint8 field, const char* bytes, qsizetype size, Recent* recent);
    // Lets go of every text held; later texts are pooled afresh.
    void clear();

private:
    static constexpr qsizetype longestPooled = 64;
    // A field is judged each time this many texts have gone through its pool: it stays pooled
    // while at least an eighth of them were repeats. Long enough for texts drawn from a large set,
    // such as the product guids of a year's sale lines, to start repeating.
    static constexpr qint64 judgedEvery = 1 << 16;
    // A field whose first texts never repeat at all is judged early: its texts are a record's own
    // (guids, names), and looking each up costs more than building the whole record otherwise.
    static constexpr qint64 firstJudgedAt = 1 << 12;
    static constexpr std::size_t shardCount = 16;
    // A shard's texts by their whole hash, which is compared before any text is.
    struct Table;
    struct Shard
    {
        std::mutex lock;
        std::unique_ptr<Table> table; // made at the shard's first text
    };
    struct FieldTexts
    {
        std::atomic<qint64> seen = 0;
        std::atomic<qint64> repeats = 0;
        std::atomic<bool> distinct = false;
        std::array<Shard, shardCount> shards;
    };
    FieldTexts* fieldTexts(quint8 field);
    // Counts one more text through the field's pool, with the builder's others when it has a
    // Recent; a field of mostly distinct texts stops being pooled.
    static void judge(FieldTexts& texts, quint8 field, bool repeated, Recent* recent);
    // A text of a pooled field looked up in the pool's table, added when it is not there.
    static QString pooled(FieldTexts& texts, quint8 field, QStringView text, Recent* recent, bool& repeated);
    static SharedText pooledShared(FieldTexts& texts, quint8 field, QStringView text, Recent* recent, bool& repeated);

    std::array<std::atomic<FieldTexts*>, 256> m_fields;
};

// A record's stored layout passed over without building anything: per field number the shape of
// the value RecordLayout would keep (the later one of a repeated number). A box checks its records
// this way when it opens and builds each one when it is first asked for.
class RecordShape
{
public:
    // Fails exactly where RecordLayout::read fails.
    static RecordShape check(BinaryReader& reader);

    // An empty value of the stored value's shape, to stand in for it where only its kind counts;
    // null when the number is absent.
    const StoreValue* placeholder(quint8 number) const
    {
        const qint8 shape = m_shapes[number];
        return shape < 0 ? nullptr : &placeholders()[shape];
    }

    // An empty value of each shape, by the shape's number (BinaryReader::Shape).
    static constexpr int shapeCount = 10;
    static const StoreValue& placeholderOf(int shape) { return placeholders()[std::size_t(shape)]; }

private:
    RecordShape() { m_shapes.fill(-1); }
    static const std::array<StoreValue, 10>& placeholders();

    std::array<qint8, 256> m_shapes;
};

// The stored layout of a record: a count byte, then per field its number and a tagged value.
// Reading keeps the later value when a number occurs twice; numbers a type does not use are
// kept here and simply never asked for.
class RecordLayout
{
public:
    static RecordLayout read(BinaryReader& reader);

    // The value stored under a field number, or null when the number is absent.
    const StoreValue* field(quint8 number) const
    {
        const qint16 at = m_index[number];
        return at < 0 ? nullptr : &m_values[at].value;
    }

    struct Field
    {
        quint8 number;
        StoreValue value;
    };
    // In stored order, repeats included.
    const std::vector<Field>& fields() const { return m_values; }

private:
    RecordLayout() { m_index.fill(-1); }

    std::vector<Field> m_values;
    std::array<qint16, 256> m_index;
};
