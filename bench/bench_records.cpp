// Record speed: opening a box of 100,000 products decoded by their adapter, and reading a backend
// product list of 100,000 elements (about 50 MB) with Product::fromJson. Target: each under 1 s.
#include "bench_targets.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcoro/qcorotask.h>

namespace json = boost::json;

namespace {

// Sizes the generated list, the vectors' reserves and the length check after a reopen, so all of
// them change together; the benchmark names spell out 100k separately.
constexpr int productCount = 100000;

std::shared_ptr<AdapterRegistry> registry()
{
    // Built once, on the first call, and then shared: the box is written, reopened and decoded by
    // hand with the same set of adapters.
    static auto shared = [] {
        auto r = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*r);
        return r;
    }();
    return shared;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // glibc counts blocks carved from its arenas and blocks mapped on their own separately. Large
    // buffers are usually mapped, so one figure without the other would miss part of the growth.
    return info.uordblks + info.hblkhd;
}

// One element of the backend's "products" list, every key the reader takes filled (about 500 bytes).
std::string productJson(int i)
{
    const std::string n = std::to_string(i);
    // Runs from 10 to 27, so it has two digits and exists in every month; i = 42 gives 10 + 6 =
    // 16.
    const std::string day = std::to_string(10 + i % 18);
    // Left-pads the number to the 12 digits of a guid's last group: 42 becomes 000000000042. The
    // subtraction is unsigned, so n must not be longer than 12 digits.
    const std::string guid = "9f1c2d3e-4b5a-46c7-8d9e-" + std::string(12 - n.size(), '0') + n;
    // The fields mix JSON numbers, numbers as text and nulls, and several vary with i. For i = 42
    // the cost is the text "81.50", the sell the text "96.99" and the qty the number 42.0.
    return R"({"id":)" + n + R"(,"guid":")" + guid
        + R"(","cguid":"2b7e1516-28ae-4d2a-a6f7-15880912c0de","name":"Free-range eggs, tray of )" + n
        + R"(","description":"Graded and packed daily.","live":1,"sku":"SKU-)" + n
        + R"(","category_id":"3c8f2627-39bf-4e3b-b708-26991a23d1ef","brand_id":"4d903738-4ac0-4f4c-c819-37aa2b34e2f0",)"
        + R"("cost":")" + std::to_string(39 + i % 50) + R"(.50","sell":")" + std::to_string(54 + i % 100)
        + R"(.99","markup":"39.21","vat":"15","tax_id":"5ea14849","weight":0.75,"parent":null,"type":1,"favourite":)"
        + std::to_string(i % 7) + R"(,"print_label":1,"unit":"each","is_physical":1,"qty":)" + std::to_string(i % 400)
        + R"(.0,"low_stock_warning_amount":12,"ecommerce":0,"ecommerce_manage_stock":0,"created_at":"Tue, )" + day
        + R"( Oct 2023 07:28:00 GMT","updated_at":"Wed, )" + day + R"( Mar 2024 16:05:31 GMT","deleted_at":null})";
}

std::string productListJson()
{
    std::string text = R"({"products":[)";
    // Allows 600 bytes for an element of about 500, so the text is not copied to a bigger buffer
    // while it grows.
    text.reserve(std::size_t(productCount) * 600);
    for (int i = 0; i < productCount; ++i) {
        if (i)
            text += ',';
        text += productJson(i);
    }
    text += "]}";
    return text;
}

// Writes the products through a real store and returns the path of the box's file. The store is a
// local, gone when the caller reads the file or opens the directory again; the caller's temporary
// directory has to outlive both.
QString fillBox(const QTemporaryDir& dir)
{
    const std::string list = productListJson();
    const json::value parsed = json::parse(list);
    auto store = Store::open(dir.path(), registry());
    // waitFor blocks on the coroutine by running an event loop, which is why main creates the
    // application object first.
    Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
    std::vector<std::shared_ptr<Record>> products;
    products.reserve(productCount);
    for (const json::value& element : parsed.at("products").as_array())
        products.push_back(Product::fromJson(element.as_object()));
    box->addAll(products);
    // Comes before the path is handed out, because the caller goes on to measure the file and read
    // its bytes.
    box->flush();
    return store->boxFilePath(QStringLiteral("productBox"));
}

// Takes two memory figures against the same file size: first the records decoded straight from the
// file's frames, then a whole store with its open box. The timed loop covers the second alone.
void BM_DecodeProductBox100k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = fillBox(dir);
    const double fileSize = double(QFileInfo(path).size());
    {
        // The decoded products alone, without the box around them.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        std::vector<std::shared_ptr<Record>> products;
        products.reserve(productCount);
        // Read after the file's bytes and the vector's reserve are in place, so the difference
        // holds what decoding allocates and not those two buffers.
        const std::size_t before = heapInUse();
        Frame::scan(
            bytes.constData(), bytes.size(),
            [&](const Frame::Scanned& frame) {
                BinaryReader reader(frame.value, frame.valueSize);
                products.push_back(registry()->readRecord(reader));
            },
            [](const Frame::Damage&) {});
        // Heap growth per byte on disk: 50 MB of new heap for a 20 MB file would give 2.5.
        state.counters["products_per_file_byte"] = double(heapInUse() - before) / fileSize;
    }
    for (auto _ : state) {
        // A fresh baseline for each pass, so that memory kept from earlier passes does not count
        // towards this one.
        const std::size_t before = heapInUse();
        auto store = Store::open(dir.path(), registry());
        Box* box = QCoro::waitFor(store->openBox(QStringLiteral("productBox")));
        const double boxBytes = double(heapInUse() - before);
        benchmark::DoNotOptimize(box->length());
        // The check, the counters and the closing of the store stay outside the measured time,
        // which covers opening and decoding.
        state.PauseTiming();
        // A box that lost records would open faster and look like a gain, so the count is compared
        // with what was written.
        if (box->length() != productCount)
            state.SkipWithError("products missing");
        state.counters["file_MB"] = fileSize / 1e6;
        state.counters["heap_per_file_byte"] = boxBytes / fileSize;
        // Closes this pass's store before the next pass opens the same directory.
        store.reset();
        state.ResumeTiming();
    }
}

std::vector<std::shared_ptr<Product>> productsFrom(const json::value& parsed)
{
    std::vector<std::shared_ptr<Product>> products;
    products.reserve(productCount);
    for (const json::value& element : parsed.at("products").as_array())
        products.push_back(Product::fromJson(element.as_object()));
    return products;
}

// Parsed as the downloads parse a whole reply: into one monotonic buffer, freed at once.
void BM_ProductListFromJson100k(benchmark::State& state)
{
    const std::string list = productListJson();
    state.counters["json_MB"] = double(list.size()) / 1e6;
    for (auto _ : state) {
        // Declared before the parsed value, so it is destroyed after it: the value keeps a plain
        // pointer to this buffer and does not own it.
        json::monotonic_resource buffer;
        const json::value parsed = json::parse(list, &buffer);
        // The products are freed at the end of each pass, inside the measured time, as are the
        // JSON values.
        const auto products = productsFrom(parsed);
        benchmark::DoNotOptimize(products.data());
    }
}

// The same with the default allocator: one allocation per JSON value.
void BM_ProductListFromJsonPlainParse100k(benchmark::State& state)
{
    const std::string list = productListJson();
    for (auto _ : state) {
        const json::value parsed = json::parse(list);
        std::vector<std::shared_ptr<Product>> products;
        products.reserve(productCount);
        for (const json::value& element : parsed.at("products").as_array())
            products.push_back(Product::fromJson(element.as_object()));
        benchmark::DoNotOptimize(products.data());
    }
}

// The conversion alone, the JSON already parsed.
void BM_ProductFromJsonOnly100k(benchmark::State& state)
{
    const json::value parsed = json::parse(productListJson());
    // Refers into the value above, which has to stay alive for the whole loop.
    const json::array& elements = parsed.at("products").as_array();
    for (auto _ : state) {
        std::vector<std::shared_ptr<Product>> products;
        products.reserve(productCount);
        for (const json::value& element : elements)
            products.push_back(Product::fromJson(element.as_object()));
        benchmark::DoNotOptimize(products.data());
    }
}

} // namespace

// A fixed count keeps the library from calling the function again with growing trial counts, each
// of which would repeat the costly setup.
BENCHMARK(BM_DecodeProductBox100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProductListFromJson100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProductListFromJsonPlainParse100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProductFromJsonOnly100k)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own flags out of argv, so it has to come before the run.
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // Targets find their figures by text: a renamed benchmark function or counter has to be
    // renamed here too.
    BenchTargets::run({
        Target::wall("BM_DecodeProductBox100k", 1000, "ms"),
        Target::ofCounter("BM_DecodeProductBox100k", "heap_per_file_byte", 2.5, "x"),
        Target::wall("BM_ProductListFromJson100k", 1000, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
