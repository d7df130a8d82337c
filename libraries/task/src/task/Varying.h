#pragma once

// Type-erased shared values passed between jobs, and the fixed tuples and arrays built from them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>

namespace task {

// A job without input or without output.
class JobNoIO {};

class Varying {
public:
    class Concept {
    public:
        explicit Concept(std::string name = "noname") : _name(std::move(name)) {}
        virtual ~Concept() = default;
        virtual Varying operator[](uint8_t index) const { return Varying(); }
        virtual uint8_t length() const { return 0; }
        virtual const std::type_info& type() const = 0;

        std::string _name;
    };

    template <class T>
    class Model : public Concept {
    public:
        Model(const T& data, const std::string& name) : Concept(name), _data(data) {}
        const std::type_info& type() const override { return typeid(T); }
        Varying operator[](uint8_t index) const override;
        uint8_t length() const override;

        T _data;
    };

    Varying() = default;
    template <class T>
    Varying(const T& data, const std::string& name = "noname") : _concept(std::make_shared<Model<T>>(data, name)) {}

    bool isNull() const { return !_concept; }
    const std::string& name() const {
        static const std::string none;
        return _concept ? _concept->_name : none;
    }

    template <class T>
    bool canCast() const {
        return _concept && _concept->type() == typeid(T);
    }

    // The reader must know the stored type; debug builds check it.
    template <class T>
    const T& get() const {
        checkType(typeid(T));
        return static_cast<const Model<T>*>(_concept.get())->_data;
    }
    template <class T>
    T& edit() {
        checkType(typeid(T));
        return static_cast<Model<T>*>(_concept.get())->_data;
    }

    Varying operator[](uint8_t index) const { return _concept ? (*_concept)[index] : Varying(); }
    uint8_t length() const { return _concept ? _concept->length() : 0; }

    // Element of a stored set, typed.
    template <class T>
    const T& getN(uint8_t index) const {
        return (*this)[index].template get<T>();
    }
    template <class T>
    T& editN(uint8_t index) {
        return (*this)[index].template edit<T>();
    }

private:
    void checkType(const std::type_info& wanted) const {
#ifndef NDEBUG
        if (!_concept || _concept->type() != wanted) {
            typeMismatch(wanted);
        }
#else
        (void)wanted;
#endif
    }
    [[noreturn]] void typeMismatch(const std::type_info& wanted) const;

    std::shared_ptr<Concept> _concept;
};

// Base of the fixed tuples: element by index (any index past the end gives element 0) and count.
class VaryingSetBase {
public:
    virtual ~VaryingSetBase() = default;
    virtual Varying operator[](uint8_t index) const = 0;
    virtual uint8_t length() const = 0;
};

// A tuple of varyings, each holding one of the given types.
template <class... Ts>
class VaryingSet : public VaryingSetBase {
public:
    static constexpr size_t SIZE = sizeof...(Ts);
    static_assert(SIZE >= 2 && SIZE <= 9, "sets hold 2 to 9 varyings");

    VaryingSet() : _items{Varying(Ts())...} {}
    template <class... Vs, class = std::enable_if_t<sizeof...(Vs) == SIZE>>
    VaryingSet(const Vs&... items) : _items{toVarying(items)...} {}

    Varying operator[](uint8_t index) const override { return index < SIZE ? _items[index] : _items[0]; }
    uint8_t length() const override { return uint8_t(SIZE); }

    template <size_t I>
    const auto& get() const {
        return _items[I].template get<std::tuple_element_t<I, std::tuple<Ts...>>>();
    }
    template <size_t I>
    auto& edit() {
        return _items[I].template edit<std::tuple_element_t<I, std::tuple<Ts...>>>();
    }
    template <size_t I>
    Varying& varying() {
        return _items[I];
    }
    template <size_t I>
    const Varying& varying() const {
        return _items[I];
    }

    // Building from varyings shares their values instead of copying them.
    static VaryingSet fromVaryings(const std::array<Varying, SIZE>& items) {
        VaryingSet set(NoDefaults{});
        set._items = items;
        return set;
    }

private:
    struct NoDefaults {};
    // A varying given as an element is shared, anything else is wrapped.
    static Varying toVarying(const Varying& item) { return item; }
    template <class X>
    static Varying toVarying(const X& item) {
        return Varying(item);
    }
    explicit VaryingSet(NoDefaults) {}
    std::array<Varying, SIZE> _items;
};

template <class T0, class T1>
using VaryingSet2 = VaryingSet<T0, T1>;
template <class T0, class T1, class T2>
using VaryingSet3 = VaryingSet<T0, T1, T2>;
template <class T0, class T1, class T2, class T3>
using VaryingSet4 = VaryingSet<T0, T1, T2, T3>;
template <class T0, class T1, class T2, class T3, class T4>
using VaryingSet5 = VaryingSet<T0, T1, T2, T3, T4>;
template <class T0, class T1, class T2, class T3, class T4, class T5>
using VaryingSet6 = VaryingSet<T0, T1, T2, T3, T4, T5>;
template <class T0, class T1, class T2, class T3, class T4, class T5, class T6>
using VaryingSet7 = VaryingSet<T0, T1, T2, T3, T4, T5, T6>;
template <class T0, class T1, class T2, class T3, class T4, class T5, class T6, class T7>
using VaryingSet8 = VaryingSet<T0, T1, T2, T3, T4, T5, T6, T7>;
template <class T0, class T1, class T2, class T3, class T4, class T5, class T6, class T7, class T8>
using VaryingSet9 = VaryingSet<T0, T1, T2, T3, T4, T5, T6, T7, T8>;

// N varyings of one type, each created empty.
template <class T, size_t N>
class VaryingArray : public std::array<Varying, N> {
public:
    VaryingArray() {
        for (auto& item : *this) {
            item = Varying(T());
        }
    }
    const T& getN(size_t i) const { return (*this)[i].template get<T>(); }
    T& editN(size_t i) { return (*this)[i].template edit<T>(); }
};

template <class T>
Varying Varying::Model<T>::operator[](uint8_t index) const {
    if constexpr (std::is_base_of_v<VaryingSetBase, T>) {
        return _data[index];
    } else {
        return Varying();
    }
}

template <class T>
uint8_t Varying::Model<T>::length() const {
    if constexpr (std::is_base_of_v<VaryingSetBase, T>) {
        return _data.length();
    } else {
        return 0;
    }
}

} // namespace task
