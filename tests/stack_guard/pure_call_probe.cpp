// A call of a pure virtual function, made as C++ code makes one by mistake: a base class's
// constructor reaches a virtual function that only the derived class defines, while the object is
// still of the base class. The object is reached through a volatile pointer, so that the compiler
// cannot tell which class it is and calls through the table.
namespace {

struct shape {
    shape() {
        shape* volatile self = this;
        self->measure();
    }
    virtual ~shape() = default;
    virtual int measure() = 0;
};

struct square : shape {
    int measure() override { return 4; }
};

}  // namespace

extern "C" __declspec(dllexport) int guard_probe_pure_call(void) {
    square built;
    return built.measure();
}
