#pragma once

// A type-erased shared handle to whatever object a proxy stands for; the space only stores it.

#include <memory>

namespace workload {

class Owner {
public:
    Owner() = default;
    template <class T>
    Owner(const std::shared_ptr<T>& data) : _concept(data ? std::make_shared<Model<T>>(data) : nullptr) {}

    // The held object when it is of type T, else null.
    template <class T>
    std::shared_ptr<T> get() const {
        const auto model = std::dynamic_pointer_cast<const Model<T>>(_concept);
        return model ? model->_data : nullptr;
    }
    bool isNull() const { return !_concept; }
    explicit operator bool() const { return bool(_concept); }

private:
    struct Concept {
        virtual ~Concept() = default;
    };
    template <class T>
    struct Model : Concept {
        explicit Model(const std::shared_ptr<T>& data) : _data(data) {}
        std::shared_ptr<T> _data;
    };
    std::shared_ptr<const Concept> _concept;
};

} // namespace workload
