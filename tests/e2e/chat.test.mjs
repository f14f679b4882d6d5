// The AI chat in a real Chromium against `kitefin serve`, whose AI origin is a fake streaming
// chat-completions service: streaming, one answer at a time, history limits, failures, research
// mode and the research collection.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage, ipc, until, WINE } from './harness.mjs';
import { startFakeAi, startServeWithAi, openWithKey, streamed, failing, cutOff, gate } from './ai_fakes.mjs';

let ai;
let server;
let browser;
before(async () => {
  ai = await startFakeAi();
  server = await startServeWithAi(ai);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await ai?.stop();
});
beforeEach(async () => {
  ai.reset();
  await ipc(server, 'db_set', { key: 'research', value: 'null' });
});

const lastAnswer = (page) => page.locator('#chatList .msg.ai').last();
const hint = (page, text) => page.locator('.hint', { hasText: text }).first().waitFor();

// Sends a question and waits until its answer (or failure) has finished.
async function ask(page, question) {
  const before = await page.locator('#chatList .msg.ai').count();
  await page.fill('#aiInput', question);
  await page.press('#aiInput', 'Enter');
  await page.waitForFunction((n) => {
    const answers = document.querySelectorAll('#chatList .msg.ai');
    return answers.length === n + 1 && !answers[n].classList.contains('typing');
  }, before);
}

// Sends a question whose answer fails, and waits for both reports of the failure: the event
// and the call's own answer.
async function askFailing(page, question) {
  const answered = page.waitForResponse((r) => r.url().includes('/ipc/ask_ai'));
  await ask(page, question);
  await answered;
}

const history = (page) => page.evaluate(() => import('/pages/chat.js').then((c) => c.chatHistorySnapshot()));
const echo = (prefix) => (res, request) => streamed([prefix + request.messages.at(-1).content])(res);

// What wine's WinHTTP does with a chunked body, unlike the system's own (README, "Windows edition").
const WINE_HOLDS_PIECES = WINE && 'under wine a chunked body reaches the program only as it ends';
const WINE_MISSES_CUTS = WINE && 'under wine a chunked body cut off mid-way reads as complete';

test('an answer streams into the chat page; a second question while it streams is refused', { skip: WINE_HOLDS_PIECES }, async () => {
  const held = gate();
  ai.plan(streamed(['第一段', '，第二段。'], held));
  const page = await openWithKey(browser, server);
  assert.equal(await page.textContent('#chatEmpty'), '在下方输入框问我任何股票问题，回答流式逐字出现'
    + '点亮输入框左侧的「研」按钮进入深度调研模式，再输入主题（如 AI算力光模块），AI 会做产业链八层拆解');
  assert.deepEqual(await page.locator('#chatEmpty b').allTextContents(), ['研', '深度调研']);

  await page.fill('#aiInput', '茅台怎么看');
  await page.click('#sendBtn');
  await page.waitForFunction(() => document.querySelector('#chatList .msg.ai')?.textContent === '第一段');
  assert.equal(await page.evaluate(() => import('/router.js').then((r) => r.currentPage())), 'chat');
  assert.equal(await page.locator('#chatEmpty').count(), 0);
  assert.equal(await page.textContent('#chatList .msg.user'), '茅台怎么看');
  assert.match(await lastAnswer(page).getAttribute('class'), /\btyping\b/);
  assert.equal(await page.inputValue('#aiInput'), '', 'the sent question leaves the input');

  await page.fill('#aiInput', '再问一个');
  await page.press('#aiInput', 'Enter');
  await hint(page, 'AI 正在回答，稍等');
  assert.equal(ai.requests.length, 1, 'nothing sent while an answer streams');
  assert.equal(await page.inputValue('#aiInput'), '再问一个', 'the refused question stays in the input');

  held.open();
  await page.waitForFunction(() => !document.querySelector('#chatList .msg.ai').classList.contains('typing'));
  assert.equal(await lastAnswer(page).textContent(), '第一段，第二段。');
  await ask(page, '再问一个');
  assert.equal(ai.requests.length, 2);
  assert.equal(ai.requests[0].stream, true);
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('after 15 exchanges 24 entries are kept and each request carries the 12 newest earlier ones', async () => {
  ai.always(echo('答'));
  const page = await openWithKey(browser, server);
  for (let i = 1; i <= 15; i++) await ask(page, `问${i}`);

  const kept = await history(page);
  assert.equal(kept.length, 24);
  assert.deepEqual(kept[0], { role: 'user', content: '问4' });
  assert.deepEqual(kept.at(-1), { role: 'assistant', content: '答问15' });

  const sent = ai.requests[14].messages;
  assert.equal(sent[0].role, 'system');
  assert.deepEqual(sent.at(-1), { role: 'user', content: '问15' });
  const earlier = sent.slice(1, -1);
  const expected = [];
  for (let i = 9; i <= 14; i++) expected.push({ role: 'user', content: `问${i}` }, { role: 'assistant', content: `答问${i}` });
  assert.deepEqual(earlier, expected);
  assert.equal(ai.requests[0].messages.length, 2, 'the first question goes out without history');
  await page.context().close();
});

// [what the service does, how the bubble must read, why it cannot be checked here]
const FAILURES = [
  ['answers 500', failing(500, '{"error":{"message":"上游繁忙"}}'), /^出错了：AI 服务端错误（500）.*上游繁忙/],
  ['answers 401', failing(401, '{"error":{"message":"bad key"}}'), /^出错了：AI API Key 无效或已过期.*bad key/],
  ['cuts the stream off', cutOff(['半截回答']), /^出错了：流中断: /, WINE_MISSES_CUTS],
];

for (const [name, reply, reads, skip = false] of FAILURES) {
  test(`a failure when the service ${name} is shown, keeps the question and frees the input`, { skip }, async () => {
    ai.plan(reply, echo('答'));
    const page = await openWithKey(browser, server);
    await askFailing(page, '第一问');
    const failed = lastAnswer(page);
    assert.match(await failed.textContent(), reads);
    assert.doesNotMatch(await failed.textContent(), /半截回答/, 'partial text is replaced by the error');
    assert.match(await failed.getAttribute('class'), /\berr\b/);
    assert.doesNotMatch(await failed.getAttribute('class'), /\btyping\b/);

    await ask(page, '第二问');
    assert.equal(await lastAnswer(page).textContent(), '答第二问');
    assert.deepEqual(ai.requests[1].messages.slice(1),
      [{ role: 'user', content: '第一问' }, { role: 'user', content: '第二问' }],
      'the failed question is carried without an answer');
    await page.context().close();
  });
}

test('model text with markup is shown literally and runs nothing', async () => {
  const pieces = ['<img src=x ', 'onerror="window.__pwned=1">', '<script>window.__pwned=2</script>'];
  ai.plan(streamed(pieces));
  const page = await openWithKey(browser, server);
  await ask(page, '<b>加粗</b>');
  assert.equal(await lastAnswer(page).textContent(), pieces.join(''));
  assert.equal(await page.locator('#chatList img, #chatList script, #chatList b').count(), 0);
  assert.equal(await page.textContent('#chatList .msg.user'), '<b>加粗</b>');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test('without a key the input sends nothing and leads to the settings page', async () => {
  await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
  const page = await openWithKey(browser, server, null);
  await page.fill('#aiInput', '你好');
  await page.press('#aiInput', 'Enter');
  await hint(page, '先在设置页接入 AI API Key');
  assert.equal(await page.evaluate(() => import('/router.js').then((r) => r.currentPage())), 'settings');
  assert.equal(ai.requests.length, 0);
  await page.context().close();
});

const RESEARCH_OF = (n) => '研'.repeat(n);
const storedResearch = async () => JSON.parse((await ipc(server, 'db_get', { key: 'research' })).ok ?? 'null');

test('research mode asks with the research prompt; only answers over 40 characters can be saved', async () => {
  const page = await openWithKey(browser, server);
  await page.click('#deepBtn');
  await hint(page, '深度调研已开启：输入主题做产业链八层拆解');
  assert.equal(await page.getAttribute('#aiInput', 'placeholder'), '深度调研：输入主题，如 AI算力光模块…');

  // [answer length, save offered]
  for (const [length, offered] of [[40, false], [41, true]]) {
    ai.plan(streamed([RESEARCH_OF(length - 1), '。']));
    await ask(page, `主题${length}`);
    assert.equal(await page.isVisible('#saveResearchBtn'), offered, `${length} characters`);
  }
  const asked = ai.requests[0];
  assert.match(asked.messages[0].content, /产业链深度调研助手/);
  assert.equal(asked.temperature, 0.4);

  await page.click('#deepBtn');
  assert.equal(await page.getAttribute('#aiInput', 'placeholder'), '问问 AI 助手…');
  await ask(page, '普通问题');
  assert.doesNotMatch(ai.requests.at(-1).messages[0].content, /产业链深度调研助手/);
  assert.equal(ai.requests.at(-1).temperature, 0.6);
  assert.equal(await page.isVisible('#saveBar'), false, 'a new question hides the save offer');
  await page.context().close();
});

test('a research answer saved into a group stays in the store and shows in the collection', async () => {
  const text = '「产业链位置」' + RESEARCH_OF(60);
  ai.plan(streamed([text]));
  const page = await openWithKey(browser, server);
  await page.click('#deepBtn');
  await ask(page, '光模块');
  await page.click('#saveResearchBtn');
  assert.deepEqual(await page.locator('#groupModal .m-btn').allTextContents(),
    ['分组 1（0）', '分组 2（0）', '分组 3（0）', '取消']);
  await page.click('#groupModal .m-btn:has-text("分组 2")');
  await hint(page, '已加入分组');
  assert.equal(await page.isVisible('#groupModal'), false);
  assert.equal(await page.isVisible('#saveBar'), false);

  await until(async () => (await storedResearch())?.saved.length === 1, 'the saved answer in the store');
  const stored = await storedResearch();
  const [item] = stored.saved;
  assert.deepEqual({ groupId: item.groupId, topic: item.topic, text: item.text }, { groupId: 'g2', topic: '光模块', text });
  assert.match(item.id, /^r\d{13}$/);
  assert.match(item.time, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);

  const fresh = await openWithKey(browser, server);
  await fresh.evaluate(() => import('/widgets/research.js').then((r) => r.openFav()));
  assert.deepEqual(await fresh.locator('#favModal .fav-item-title').allTextContents(), [`${item.time} · 光模块`]);
  assert.equal(await fresh.textContent('#favModal .fav-text'), text);
  await fresh.context().close();
  await page.context().close();
});

// Two items in group 1, one in group 2, group 3 empty; texts and names carry markup.
const SEEDED = {
  groups: [{ id: 'g1', name: '光模块' }, { id: 'g2', name: '<i>算力</i>' }, { id: 'g3', name: '分组 3' }],
  saved: [
    { id: 'r1', groupId: 'g1', topic: 'CPO', text: '第一篇正文', time: '2026-12-01 09:30' },
    { id: 'r2', groupId: 'g1', topic: '', text: '第二篇<img src=x onerror="window.__pwned=1">', time: '2026-12-02 10:00' },
    { id: 'r3', groupId: 'g2', topic: 'HBM', text: '第三篇', time: '2026-12-03 11:00' },
  ],
};

async function openSeededCollection() {
  await ipc(server, 'db_set', { key: 'research', value: JSON.stringify(SEEDED) });
  const page = await openWithKey(browser, server);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  await page.evaluate(() => import('/widgets/research.js').then((r) => r.openFav()));
  await page.waitForSelector('#favModal.open');
  return page;
}

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const groupSection = (page, n) => page.locator('#favModal .fav-group').nth(n);

test('the collection lists every group as text and copies one item or a whole group', async () => {
  const page = await openSeededCollection();
  assert.deepEqual(await page.locator('#favModal .fav-group-name').allTextContents(), ['光模块', '<i>算力</i>', '分组 3']);
  assert.deepEqual(await page.locator('#favModal .fav-item-title').allTextContents(),
    ['2026-12-01 09:30 · CPO', '2026-12-02 10:00 · 调研', '2026-12-03 11:00 · HBM']);
  assert.equal(await groupSection(page, 2).locator('.fav-empty').textContent(), '（空，做完深度调研点「加入分组」存这里）');
  assert.equal(await groupSection(page, 2).locator('button:has-text("复制全部")').count(), 0);
  assert.equal(await page.locator('#favModal img, #favModal i').count(), 0);

  const second = page.locator('#favModal .fav-text').nth(1);
  await second.click();
  assert.match(await second.getAttribute('class'), /\bopen\b/, 'a click shows the full text');

  await page.locator('#favModal .fav-item').nth(0).locator('button:has-text("复制")').click();
  await hint(page, '已复制本条');
  assert.equal(await clipboard(page), '第一篇正文');

  await groupSection(page, 0).locator('button:has-text("复制全部")').click();
  await hint(page, '已复制「光模块」全部 2 条');
  assert.equal(await clipboard(page), '【2026-12-01 09:30 · CPO】\n第一篇正文\n\n──────────\n\n'
    + '【2026-12-02 10:00 · 调研】\n第二篇<img src=x onerror="window.__pwned=1">');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test('deleting an item and renaming a group are stored; a blank new name keeps the old one', async () => {
  const page = await openSeededCollection();
  await page.locator('#favModal .fav-item').nth(0).locator('button:has-text("删除")').click();
  await page.waitForFunction(() => document.querySelectorAll('#favModal .fav-item').length === 2);
  await until(async () => (await storedResearch()).saved.length === 2, 'the deletion in the store');
  assert.deepEqual((await storedResearch()).saved.map((s) => s.id), ['r2', 'r3']);

  // [typed name, committed by, name afterwards]
  const RENAMES = [['   ', 'Enter', '光模块'], ['', 'blur', '光模块'], ['  光通信  ', 'Enter', '光通信'],
    ['一二三四五六七八九十', 'blur', '一二三四五六七八']];
  for (const [typed, commit, expected] of RENAMES) {
    await groupSection(page, 0).locator('button:has-text("改名")').click();
    const field = page.locator('#favModal .fav-rename');
    assert.equal(await field.evaluate((f) => f.selectionEnd - f.selectionStart), (await field.inputValue()).length,
      'the current name is selected');
    await field.fill('');
    await field.type(typed);
    if (commit === 'Enter') await field.press('Enter');
    else await page.click('#favModal .modal-title');
    assert.equal(await groupSection(page, 0).locator('.fav-group-name').textContent(), expected, JSON.stringify(typed));
  }
  // Each commit is its own write, landing in order: the last name is the one that stays.
  await until(async () => (await storedResearch()).groups[0].name === '一二三四五六七八', 'the last name in the store');

  await page.click('#favModal .m-btn:has-text("关闭")');
  assert.equal(await page.isVisible('#favModal'), false);
  await page.context().close();
});

test('a plain browser preview (no bridge) says the AI cannot be called and sends nothing', async () => {
  const page = await newPage(browser);
  await page.goto(server.origin + '/');
  await page.waitForSelector('body[data-ready="true"]');
  await page.fill('#aiInput', '你好');
  await page.press('#aiInput', 'Enter');
  await hint(page, '浏览器预览无法调用 AI');
  assert.equal(ai.requests.length, 0);
  assert.equal(await page.locator('#chatList .msg').count(), 0);
  await page.context().close();
});
