// The front end grows here.
namespace kolvo {}
