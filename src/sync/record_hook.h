#pragma once

// A row's hook over records of one type (`RecordHook<Brand, bool(const Brand&)>`), written and
// called as a std::function of that signature would be. It holds the call over the records' base
// instead: the hooks of every record type share one std::function type per shape, so that the
// compiler generates its copy, move, call and destructor once, not again for every record type of
// every row. The call casts back to the type it was given for, which only operator() hands it.

#include "store/record.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace sync_detail {

// How one parameter of a hook over T travels: records by reference or by shared pointer go as
// the base, anything else as it is.
template<class T, class A> struct HookArg
{
    using Erased = A;
    static A&& erase(A&& value) { return std::forward<A>(value); }
    static A&& restore(A&& value) { return std::forward<A>(value); }
};

template<class T> struct HookArg<T, const T&>
{
    using Erased = const Record&;
    static const Record& erase(const T& record) { return record; }
    static const T& restore(const Record& record) { return static_cast<const T&>(record); }
};

template<class T> struct HookArg<T, T&>
{
    using Erased = Record&;
    static Record& erase(T& record) { return record; }
    static T& restore(Record& record) { return static_cast<T&>(record); }
};

template<class T> struct HookArg<T, std::shared_ptr<T>>
{
    using Erased = std::shared_ptr<Record>;
    static std::shared_ptr<Record> erase(std::shared_ptr<T>&& record) { return std::move(record); }
    static std::shared_ptr<T> restore(std::shared_ptr<Record>&& record)
    {
        return std::static_pointer_cast<T>(std::move(record));
    }
};

template<class T> struct HookArg<T, std::vector<std::shared_ptr<T>>>
{
    using Erased = std::vector<std::shared_ptr<Record>>;
    static Erased erase(std::vector<std::shared_ptr<T>>&& records)
    {
        return Erased(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    }
    static std::vector<std::shared_ptr<T>> restore(Erased&& records)
    {
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(records.size());
        for (std::shared_ptr<Record>& record : records)
            typed.push_back(std::static_pointer_cast<T>(std::move(record)));
        return typed;
    }
};

template<class F> struct IsStdFunction : std::false_type
{
};
template<class S> struct IsStdFunction<std::function<S>> : std::true_type
{
};

} // namespace sync_detail

template<class T, class Signature> class RecordHook;

template<class T, class R, class... A> class RecordHook<T, R(A...)>
{
public:
    RecordHook() = default;
    RecordHook(std::nullptr_t) { }

    template<class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RecordHook> && std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
        RecordHook(F&& given)
    {
        using Call = std::decay_t<F>;
        if constexpr (std::is_convertible_v<Call, Plain>) {
            // A function, or a lambda without captures (most rows' hooks): called straight, with
            // nothing generated for it but its own body.
            m_plain = given;
        } else {
            Call call(std::forward<F>(given));
            // An empty function is an empty hook, as it is an empty std::function.
            if constexpr (sync_detail::IsStdFunction<Call>::value) {
                if (!call)
                    return;
            }
            m_call = [call = std::move(call)](typename sync_detail::HookArg<T, A>::Erased... args) mutable -> R {
                if constexpr (std::is_void_v<R>)
                    std::invoke(call, sync_detail::HookArg<T, A>::restore(std::forward<decltype(args)>(args))...);
                else
                    return std::invoke(
                        call, sync_detail::HookArg<T, A>::restore(std::forward<decltype(args)>(args))...);
            };
        }
    }

    R operator()(A... args) const
    {
        if (m_plain)
            return m_plain(std::forward<A>(args)...);
        return m_call(sync_detail::HookArg<T, A>::erase(std::forward<A>(args))...);
    }
    explicit operator bool() const { return m_plain || bool(m_call); }

private:
    using Plain = R (*)(A...);

    Plain m_plain = nullptr;
    std::function<R(typename sync_detail::HookArg<T, A>::Erased...)> m_call;
};
