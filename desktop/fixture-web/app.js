// Shows that scripts load from the private origin under its content policy.
const line = document.createElement('p');
line.textContent = 'The shell loaded app.js from ' + location.href;
document.body.appendChild(line);
